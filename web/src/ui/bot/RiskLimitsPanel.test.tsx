import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, ServiceUnreachable } from "../../client/ApiError";
import { engageKillSwitch, getRiskSettings, releaseKillSwitch, saveRiskSettings } from "../../client/risk";
import type { RiskSettings } from "../../client/types/RiskSettings";
import { RiskLimitsPanel } from "./RiskLimitsPanel";

vi.mock("../../client/risk", () => ({
  getRiskSettings: vi.fn(),
  saveRiskSettings: vi.fn(),
  engageKillSwitch: vi.fn(),
  releaseKillSwitch: vi.fn(),
}));
const load = vi.mocked(getRiskSettings);
const save = vi.mocked(saveRiskSettings);
const engage = vi.mocked(engageKillSwitch);
const release = vi.mocked(releaseKillSwitch);

const limits: RiskSettings = {
  max_order_value: 1000,
  max_daily_loss_pct: 2,
  max_exposure_pct: 60,
  max_open_positions: 5,
  max_strategy_allocation_pct: 20,
  window_start: "09:30",
  window_end: "16:00",
  approved_symbols: null,
  pdt_guard: false,
  kill_switch: false,
};

function field(label: string): HTMLInputElement {
  return screen.getByLabelText(label) as HTMLInputElement;
}

beforeEach(() => vi.resetAllMocks());
afterEach(cleanup);

describe("RiskLimitsPanel", () => {
  it("fills the form and the kill-switch card from the loaded record", async () => {
    load.mockResolvedValueOnce({ ...limits, approved_symbols: ["AAPL", "MSFT"] });
    render(<RiskLimitsPanel />);
    await screen.findByText("Kill switch: off");
    expect(load).toHaveBeenCalledTimes(1);
    expect(field("Max order value ($)").value).toBe("1000");
    expect(field("Trading window end (NY)").value).toBe("16:00");
    expect(field("Approved symbols (blank = any stock)").value).toBe("AAPL, MSFT");
    expect(field("Max order value ($)").getAttribute("step")).toBe("any");
    expect(screen.getByRole("button", { name: "STOP new orders" }).className).toBe("btn danger");
  });

  it("shows a failed first load with Retry instead of an empty form, and loads again on Retry", async () => {
    load.mockRejectedValueOnce(new ServiceUnreachable(new TypeError("Load failed")));
    render(<RiskLimitsPanel />);
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Cannot reach the trading service. Check your connection and try again.",
    );
    expect(screen.queryByText(/Kill switch:/)).toBeNull();
    expect(screen.queryByLabelText("Trading window start (NY)")).toBeNull();

    let answer: (value: RiskSettings) => void = () => undefined;
    load.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    // The try runs with its caption; the sentence stays until it succeeds.
    await screen.findByRole("button", { name: "Retrying..." });
    expect(screen.getByRole("alert")).toBeTruthy();
    answer(limits);
    await screen.findByText("Kill switch: off");
    expect(field("Max order value ($)").value).toBe("1000");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(load).toHaveBeenCalledTimes(2);
  });

  it("saves the typed limits, refills from the answer and says so", async () => {
    load.mockResolvedValueOnce(limits);
    render(<RiskLimitsPanel />);
    await screen.findByText("Kill switch: off");
    fireEvent.input(field("Max order value ($)"), { target: { value: "1500.5" } });
    fireEvent.input(field("Approved symbols (blank = any stock)"), { target: { value: " nvda,, amd " } });
    save.mockResolvedValueOnce({ ...limits, max_order_value: 1500.5, approved_symbols: ["NVDA", "AMD"] });
    fireEvent.click(screen.getByRole("button", { name: "Save limits" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Risk limits saved.");
    expect(save).toHaveBeenCalledWith({
      max_order_value: 1500.5,
      max_daily_loss_pct: 2,
      max_exposure_pct: 60,
      max_open_positions: 5,
      max_strategy_allocation_pct: 20,
      window_start: "09:30",
      window_end: "16:00",
      approved_symbols: ["nvda", "amd"],
      pdt_guard: false,
    });
    // The form shows what the service stored, not what was typed.
    expect(field("Approved symbols (blank = any stock)").value).toBe("NVDA, AMD");
  });

  it("keeps the typed values and the record when a save is refused", async () => {
    load.mockResolvedValueOnce(limits);
    render(<RiskLimitsPanel />);
    await screen.findByText("Kill switch: off");
    fireEvent.input(field("Max open positions"), { target: { value: "-3" } });
    const sentence = "Max open positions must be more than 0.";
    save.mockRejectedValueOnce(new ApiError(422, [{ loc: ["body", "max_open_positions"], msg: sentence }]));
    fireEvent.click(screen.getByRole("button", { name: "Save limits" }));
    expect((await screen.findByRole("alert")).textContent).toBe(sentence);
    expect(field("Max open positions").value).toBe("-3");
    expect(screen.getByText("Kill switch: off")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Save limits" })).toHaveProperty("disabled", false);

    // The field the refusal names is marked, described by the sentence, and has the focus.
    const marked = field("Max open positions");
    await waitFor(() => expect(document.activeElement).toBe(marked));
    expect(marked.getAttribute("aria-invalid")).toBe("true");
    const error = document.getElementById(marked.getAttribute("aria-describedby") ?? "");
    expect(error?.textContent).toBe(sentence);
    // In the field's own grid cell, not a cell of its own that the grid would place beside it.
    expect(error?.parentElement).toBe(marked.closest(".grid2 > *"));
    expect(field("Max order value ($)").getAttribute("aria-invalid")).toBeNull();
    // Correcting it takes the mark away.
    fireEvent.input(marked, { target: { value: "3" } });
    expect(marked.getAttribute("aria-invalid")).toBeNull();
  });

  it("engages and releases the kill switch, discarding unsaved edits each time", async () => {
    load.mockResolvedValueOnce(limits);
    const { container } = render(<RiskLimitsPanel />);
    await screen.findByText("Kill switch: off");
    fireEvent.input(field("Max order value ($)"), { target: { value: "9999" } });

    engage.mockResolvedValueOnce({ ...limits, kill_switch: true });
    fireEvent.click(screen.getByRole("button", { name: "STOP new orders" }));
    await screen.findByText("Kill switch: ON");
    expect(engage).toHaveBeenCalledTimes(1);
    expect(container.querySelector("section")?.className).toBe("card danger");
    expect(field("Max order value ($)").value).toBe("1000");
    expect(screen.queryByRole("alert")).toBeNull();

    release.mockRejectedValueOnce(new Error("Cancelled"));
    fireEvent.click(screen.getByRole("button", { name: "Release" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Cancelled");
    expect(release).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Kill switch: ON")).toBeTruthy();

    release.mockResolvedValueOnce(limits);
    fireEvent.click(screen.getByRole("button", { name: "Release" }));
    await screen.findByText("Kill switch: off");
    expect(container.querySelector("section")?.className).toBe("card");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
