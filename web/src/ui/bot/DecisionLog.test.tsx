import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../client/ApiError";
import { getDecisions } from "../../client/bot";
import type { Decision } from "../../client/types/Decision";
import { DecisionLog } from "./DecisionLog";

vi.mock("../../client/bot", () => ({ getDecisions: vi.fn() }));
const load = vi.mocked(getDecisions);

function decision(id: number, change: Partial<Decision>): Decision {
  return {
    id,
    ts: "2026-03-02T21:05:00Z",
    symbol: "AAPL",
    action: "enter",
    proposal: {},
    risk: {},
    order_state: null,
    mode: "paper",
    inputs: {},
    ...change,
  };
}

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

function cells(row: number): string[] {
  const tr = document.querySelectorAll("tbody tr.click")[row];
  return Array.from(tr?.querySelectorAll("td") ?? []).map((td) => td.textContent ?? "");
}

beforeEach(() => vi.resetAllMocks());
afterEach(async () => {
  await act(() => cleanup());
});

describe("DecisionLog", () => {
  it.each([
    [
      "a priced proposal with a stop as sent, approved",
      { proposal: { side: "buy", qty: 10, price: "187.456", stop: 180.125 }, risk: { approved: true }, order_state: "filled" },
      ["buy 10 @ 187.46, stop 180.125", "approved", "filled"],
    ],
    [
      "no price keeps the blank; rejected reasons with every underscore a blank",
      { proposal: { side: "sell", qty: 3 }, risk: { approved: false, reasons: ["max_daily_loss_hit", "kill_switch"] } },
      ["sell 3 ", "rejected: max daily loss hit, kill switch", "none"],
    ],
    ["nothing proposed shows the risk note", { risk: { note: "No signal today" } }, ["No signal today", "n/a", "none"]],
    ["nothing proposed, no note", { risk: { approved: false } }, ["none", "rejected: ", "none"]],
  ])("%s", async (_name, change, [proposal, risk, order]) => {
    load.mockResolvedValue([decision(1, change)]);
    render(<DecisionLog />);
    await settle();
    const [, symbol, action, p, r, o, mode] = cells(0);
    expect([symbol, action, p, r, o, mode]).toEqual(["AAPL", "enter", proposal, risk, order, "paper"]);
  });

  it("filters to entries, exits and skips until unticked", async () => {
    load.mockResolvedValue([decision(1, { action: "none" }), decision(2, { action: "rebalance" })]);
    render(<DecisionLog />);
    expect(screen.queryByText(/No decisions yet/)).toBeNull();
    await settle();
    expect(screen.getByText(/No decisions yet/)).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Only entries, exits and skips"));
    expect(document.querySelectorAll("tbody tr")).toHaveLength(2);
  });

  it("opens one row at a time to its reasoning and inputs", async () => {
    load.mockResolvedValue([
      decision(1, {
        order_id: "ord-9",
        inputs: {
          close_price: 187.4,
          atr_14: 2.5,
          reasoning: { entry: true, exit: false, layers: [{ layer: "Trend", passed: true, detail: "up" }], factors: {} },
        },
      }),
      decision(2, { symbol: "MSFT", action: "skip", inputs: { rsi: 71 } }),
    ]);
    render(<DecisionLog />);
    await settle();
    const [first, second] = Array.from(document.querySelectorAll<HTMLElement>("tbody tr.click"));
    fireEvent.click(first!);
    expect(screen.getByText("Inputs: close price = 187.4 · atr 14 = 2.5 · order ord-9")).toBeTruthy();
    expect(screen.getByText(/2\. Risk engine/)).toBeTruthy();
    // A click inside the opened detail (its panel, its inputs) leaves it open.
    fireEvent.click(screen.getByText(/2\. Risk engine/));
    fireEvent.click(screen.getByText(/^Inputs: /));
    expect(document.querySelectorAll("tr.detail")).toHaveLength(1);
    const opener = second!.querySelector("button")!;
    expect(opener.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(opener);
    expect(opener.getAttribute("aria-expanded")).toBe("true");
    expect(screen.queryByText(/close price/)).toBeNull();
    expect(screen.getByText("Inputs: rsi = 71")).toBeTruthy();
    expect(screen.queryByText(/\d\. Risk engine/)).toBeNull();
    fireEvent.click(second!);
    expect(document.querySelector("tr.detail")).toBeNull();
  });

  it("shows a failed load as an error and no table", async () => {
    load.mockRejectedValue(new ApiError(500, "The log is unavailable"));
    render(<DecisionLog />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("The log is unavailable");
    expect(document.querySelector("table")).toBeNull();
  });
});
