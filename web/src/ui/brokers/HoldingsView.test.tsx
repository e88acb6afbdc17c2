import { act, cleanup, fireEvent, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PracticePortfolio } from "../../client/types/Holdings";
import { renderInFrame } from "../../testing/renderInFrame";
import { sampleMe } from "../../testing/sampleMe";
import { calls, json, scriptService } from "../../testing/scriptedService";
import { HoldingsView } from "./HoldingsView";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const settle = () => act(async () => new Promise((done) => setTimeout(done, 0)));

const empty: PracticePortfolio = {
  equity: 0,
  cash: 0,
  start_cash: 100000,
  unrealized_pnl: 0,
  realized_pnl: 0,
  total_return: -1,
  positions: [
    {
      symbol: "KO",
      qty: 2,
      avg_price: 60,
      price: 61,
      price_is_live: false,
      value: 122,
      unrealized: 2,
      unrealized_pct: 0.0167,
      opened_day: "2026-03-02",
    },
  ],
  closed_positions: [],
  closed_stats: { trades: 0, win_rate: 0, profit_factor: null, avg_return: 0, best: 0, worst: 0 },
};

describe("HoldingsView", () => {
  it("divides by nothing as 0%, lists broker accounts without the practice one, and opens a position", async () => {
    scriptService({
      "GET /api/v1/quant/portfolio": () => json(200, empty),
      "GET /api/v1/quant/portfolio-risk": () => json(200, { note: "Nothing is held right now." }),
      "GET /api/v1/wallet": () =>
        json(200, {
          accounts: [
            { id: "paper", provider: "paper", label: "Practice", real_money: false, equity: 1, cash: 1, positions: [] },
            { id: 5, provider: "alpaca_live", label: "Broken", error: "keys refused", real_money: true, equity: null, positions: [] },
          ],
        }),
    });
    const { frame } = renderInFrame(<HoldingsView />);
    await settle();
    await settle();
    expect(screen.getByText("0% of value")).toBeTruthy();
    expect(screen.getByText("0.0%")).toBeTruthy();
    expect(screen.getByText("(no quote)")).toBeTruthy();
    const rows = [...document.querySelectorAll("tbody")][0]?.querySelectorAll("tr") ?? [];
    expect(rows).toHaveLength(1);
    expect(rows[0]?.textContent).toContain("Broken (keys refused)");
    expect(screen.getByText("Nothing is held right now.")).toBeTruthy();
    fireEvent.click(screen.getByText("KO"));
    expect(frame.open).toHaveBeenCalledWith("KO");
  });

  it("asks no risk without the plan, reads parametric for a zero dollar VaR, and shows only the error when the portfolio fails", async () => {
    const sent = scriptService({
      "GET /api/v1/quant/portfolio": () => json(200, empty),
      "GET /api/v1/wallet": () => json(200, { accounts: [] }),
    });
    const noRisk = { ...sampleMe, features: { ...sampleMe.features, portfolio_risk: false } };
    const first = renderInFrame(<HoldingsView />, { me: noRisk });
    await settle();
    await settle();
    expect(calls(sent)).not.toContain("GET /api/v1/quant/portfolio-risk");
    expect(screen.getByText(/Portfolio risk analytics/)).toBeTruthy();
    expect(screen.getByText("No broker connected yet. Connect one under Brokers and the bot can trade it.")).toBeTruthy();
    first.unmount();

    scriptService({
      "GET /api/v1/quant/portfolio": () => json(200, empty),
      "GET /api/v1/quant/portfolio-risk": () =>
        json(200, { vol_annual: 0.2, var95_1d_parametric: 0.02, var95_1d_usd: 0, cvar95_1d_historical: 0.03, beta: 1, invested_fraction: 0.5, concentration: { effective_positions: 2, largest: "KO", largest_weight: 0.6 } }),
    });
    const second = renderInFrame(<HoldingsView />);
    await settle();
    await settle();
    expect(screen.getByText("parametric")).toBeTruthy();
    expect(screen.getByText("largest: KO 60%")).toBeTruthy();
    second.unmount();

    scriptService({ "GET /api/v1/quant/portfolio": () => json(500, { detail: "Portfolio unavailable" }) });
    renderInFrame(<HoldingsView />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Could not load your holdings: Portfolio unavailable");
  });

  it("shows a part whose load failed as its error with Retry, never as empty or still loading, and Retry brings it", async () => {
    let failing = true;
    const down = (body: unknown) => () => (failing ? json(500, { detail: "Service down" }) : json(200, body));
    scriptService({
      "GET /api/v1/quant/portfolio": () => json(200, empty),
      "GET /api/v1/wallet": down({ accounts: [{ id: 5, provider: "alpaca", label: "Desk", real_money: false, equity: 10, cash: 10, positions: [] }] }),
      "GET /api/v1/quant/portfolio-risk": down({ note: "Nothing is held right now." }),
    });
    renderInFrame(<HoldingsView />);
    await settle();
    await settle();
    expect(screen.getAllByRole("alert").map((a) => a.textContent)).toEqual([
      "Could not load your broker accounts: Service down",
      "Could not load the portfolio risk: Service down",
    ]);
    expect(screen.queryByText(/No broker connected yet/)).toBeNull();
    expect(screen.queryByLabelText("Loading portfolio risk")).toBeNull();

    failing = false;
    for (const retry of screen.getAllByRole("button", { name: "Retry" })) fireEvent.click(retry);
    await settle();
    expect(screen.queryAllByRole("alert")).toHaveLength(0);
    expect(screen.getByText("Desk")).toBeTruthy();
    expect(screen.getByText("Nothing is held right now.")).toBeTruthy();
  });
});
