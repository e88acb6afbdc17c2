import { act, cleanup, fireEvent, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../client/ApiError";
import * as bot from "../../client/bot";
import * as brokers from "../../client/brokers";
import type { ReadinessReport, Strategy } from "../../client/types/Strategy";
import { renderInFrame } from "../../testing/renderInFrame";
import { sampleMe } from "../../testing/sampleMe";
import { StrategiesView } from "./StrategiesView";

vi.mock("../../client/bot", () => ({
  getStrategyKinds: vi.fn(),
  listStrategies: vi.fn(),
  getExecutionQuality: vi.fn(),
  createStrategy: vi.fn(),
  runStrategiesOnce: vi.fn(),
  pauseStrategy: vi.fn(),
  deleteStrategy: vi.fn(),
  backtestStrategy: vi.fn(),
  activateStrategy: vi.fn(),
  setStrategyApproval: vi.fn(),
  getReadiness: vi.fn(),
}));
vi.mock("../../client/brokers", () => ({ listConnections: vi.fn() }));
const api = { ...vi.mocked(bot), listConnections: vi.mocked(brokers).listConnections };

const draft: Strategy = {
  id: 4,
  name: "Core daily",
  kind: "selmora_core",
  status: "draft",
  version: 2,
  approval: "ask",
  symbols: ["AAPL", "MSFT"],
  allocation_pct: 20,
  connection_id: 7,
  last_backtest: null,
};
const running: Strategy = { ...draft, id: 5, name: "Auto swing", status: "active", approval: "auto", connection_id: null };

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

async function show(strategies: Strategy[] = [draft, running]) {
  api.listStrategies.mockResolvedValue(strategies);
  const view = renderInFrame(<StrategiesView />);
  await settle();
  return view;
}

function card(name: string): HTMLElement {
  return screen.getByRole("article", { name });
}

beforeEach(() => {
  vi.resetAllMocks();
  api.getStrategyKinds.mockResolvedValue({
    warning: "Backtests are evidence, not promises.",
    kinds: { selmora_core: { title: "Selmora Core", daily: true, description: "Layers agree" } },
  });
  api.getExecutionQuality.mockResolvedValue({
    strategy: { orders: 3, fill_rate_pct: 100, avg_slippage_bps: null, median_seconds_to_fill: 4.5, skipped_by_timing_rules: 0 },
    note: "Measured from fills.",
  });
  api.listConnections.mockResolvedValue([
    { id: "paper", label: "Practice", status: "active", provider: "paper", can_trade: true, real_money: false, trade_enabled: true, trading_pending: false },
    { id: 7, label: "Broker", status: "active", provider: "broker_live", can_trade: true, real_money: true, trade_enabled: true, trading_pending: false },
  ]);
});
afterEach(async () => {
  await act(() => cleanup());
});

describe("StrategiesView", () => {
  it("draws each card's state and actions, and the execution figures as sent", async () => {
    await show();
    const d = within(card("Core daily"));
    expect(d.getByText("asks you first")).toBeTruthy();
    expect(d.getByText("v2")).toBeTruthy();
    expect(d.getByRole("button", { name: "Delete" })).toBeTruthy();
    expect(d.getByText(/AAPL, MSFT · 20% allocation · runs on/).textContent).toContain("runs on Broker");
    expect(d.getByText("No backtest for this version yet. Starting needs a fresh one.")).toBeTruthy();
    const r = within(card("Auto swing"));
    expect(r.queryByRole("button", { name: "Delete" })).toBeNull();
    expect(r.getByRole("button", { name: "Pause" })).toBeTruthy();
    expect(r.getByText(/runs on/).textContent).toContain("practice account");
    expect(r.getByRole("button", { name: "Switch to: ask me first" })).toBeTruthy();
    const kpis = Array.from(document.querySelectorAll(".kpi .v")).map((v) => v.textContent);
    expect(kpis).toEqual(["100%", "n/a", "4.5s", "0"]);
    expect(screen.getByText("Plan limit: 5 strategies.")).toBeTruthy();
  });

  it("without a usable connection offers none and keeps Create draft disabled", async () => {
    api.listConnections.mockRejectedValue(new ApiError(503, "down"));
    const { frame } = await show([]);
    expect((screen.getByRole("button", { name: "Create draft" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByLabelText("Broker account") as HTMLSelectElement).options[0]?.text).toBe("Connect a broker first");
    fireEvent.click(screen.getByRole("button", { name: "Connect one under Brokers" }));
    expect(frame.go).toHaveBeenCalledWith("brokers");
    expect(screen.getByText("No strategies yet. Create one above, backtest it, then start it.")).toBeTruthy();
  });

  it("creates a draft on the real-money connection and clears only the name", async () => {
    api.createStrategy.mockResolvedValue(draft);
    await show([]);
    fireEvent.input(screen.getByLabelText("Name"), { target: { value: "Mine" } });
    fireEvent.submit(screen.getByRole("button", { name: "Create draft" }).closest("form")!);
    await settle();
    expect(api.createStrategy).toHaveBeenCalledWith(expect.objectContaining({ name: "Mine", connection_id: 7, approval: "ask" }));
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("");
    expect((screen.getByLabelText("Stocks to monitor (up to 30)") as HTMLInputElement).value).toBe("AAPL, MSFT, NVDA, JPM, COST");
    expect(api.listStrategies).toHaveBeenCalledTimes(2);
  });

  describe("Start", () => {
    const unproven = new ApiError(409, { error: "not_ready_for_live", can_override: true, failed: ["Practice period"] });

    it("asks in a dialog of ours; No (or Escape) starts nothing and says so", async () => {
      api.activateStrategy.mockRejectedValueOnce(unproven);
      await show();
      fireEvent.click(within(card("Core daily")).getByRole("button", { name: "Start" }));
      await settle();
      const dialog = screen.getByRole("dialog", { name: "Start with real money?" });
      expect(dialog.textContent).toContain("- Practice period");
      // The safe answer has the focus; Backtest and Start wait meanwhile.
      expect(document.activeElement?.textContent).toBe("No");
      expect((within(card("Auto swing")).getByRole("button", { name: /Backtest/ }) as HTMLButtonElement).disabled).toBe(true);
      fireEvent.keyDown(dialog, { key: "Escape" });
      await settle();
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(api.activateStrategy).toHaveBeenCalledTimes(1);
      // Beside the button that was pressed, and nothing fetched again: nothing changed.
      expect(within(card("Core daily")).getByRole("alert").textContent).toBe(
        "Not started. It keeps building its practice track record until it passes on its own.",
      );
      expect(api.listStrategies).toHaveBeenCalledTimes(1);
    });

    it("Yes starts it accepting the unproven and names the broker", async () => {
      api.activateStrategy.mockRejectedValueOnce(unproven).mockResolvedValueOnce({});
      await show();
      fireEvent.click(within(card("Core daily")).getByRole("button", { name: "Start" }));
      await settle();
      fireEvent.click(screen.getByRole("button", { name: "Yes, start it" }));
      await settle();
      expect(api.activateStrategy.mock.calls).toEqual([[4], [4, true]]);
      expect(screen.getByRole("alert").textContent).toMatch(/^Strategy is live on your broker\./);
    });

    it.each([
      ["an override not offered is the refusal's own sentence", new ApiError(409, { error: "not_ready_for_live", can_override: false, failed: ["a", "b"] }), "Not ready for real money. Still failing: a; b"],
      ["a missing backtest", new ApiError(409, { error: "backtest_required" }), "Run a fresh backtest for this version first."],
    ])("%s", async (_name, refusal, text) => {
      api.activateStrategy.mockRejectedValueOnce(refusal);
      await show();
      fireEvent.click(within(card("Core daily")).getByRole("button", { name: "Start" }));
      await settle();
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(within(card("Core daily")).getByRole("alert").textContent).toBe(text);
      expect(api.listStrategies).toHaveBeenCalledTimes(2);
    });
  });

  it("switching to automatic needs a Yes; switching to ask sends at once", async () => {
    api.setStrategyApproval.mockResolvedValue({});
    await show();
    fireEvent.click(within(card("Core daily")).getByRole("button", { name: "Switch to: trade automatically" }));
    await settle();
    expect(screen.getByRole("dialog").textContent).toContain('Let "Core daily" buy and sell on its own');
    fireEvent.click(screen.getByRole("button", { name: "No" }));
    await settle();
    expect(api.setStrategyApproval).not.toHaveBeenCalled();
    expect(screen.queryByRole("alert")).toBeNull();

    fireEvent.click(within(card("Core daily")).getByRole("button", { name: "Switch to: trade automatically" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Yes" }));
    await settle();
    expect(api.setStrategyApproval).toHaveBeenLastCalledWith(4, "auto");
    expect(screen.getByRole("alert").textContent).toBe('"Core daily" now trades automatically.');

    fireEvent.click(within(card("Auto swing")).getByRole("button", { name: "Switch to: ask me first" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(api.setStrategyApproval).toHaveBeenLastCalledWith(5, "ask");
    expect(screen.getByRole("alert").textContent).toBe('"Auto swing" now asks you before every trade.');
  });

  it("opens the readiness panel with its groups and closes it without a request", async () => {
    const report: ReadinessReport = {
      ready: false,
      passed: 1,
      total: 3,
      summary: "Keep it on practice.",
      earliest_paper_completion: "2026-04-01",
      checks: [
        { id: "oos", group: "out_of_sample", passed: true, title: "Backtest passed", detail: "v2" },
        { id: "days", group: "paper", passed: false, title: "20 practice days", detail: "12 so far" },
        { id: "odd", group: "elsewhere", passed: false, title: "Hidden check", detail: "" },
      ],
    };
    api.getReadiness.mockResolvedValue(report);
    await show();
    const c = within(card("Core daily"));
    fireEvent.click(c.getByRole("button", { name: "Live readiness" }));
    await settle();
    expect(c.getByText(/1\/3 checks passed/).textContent).toBe(
      "NOT READY for real money · 1/3 checks passed. Keep it on practice. Earliest date the practice period can complete: 2026-04-01.",
    );
    expect(c.getAllByRole("heading", { level: 3 }).map((h) => h.textContent)).toEqual([
      "Out-of-sample backtest",
      "Practice track record",
      "Operations",
    ]);
    expect(c.queryByText("Hidden check")).toBeNull();
    fireEvent.click(c.getByRole("button", { name: "Hide readiness" }));
    expect(c.queryByText(/checks passed/)).toBeNull();
    expect(api.getReadiness).toHaveBeenCalledTimes(1);
  });

  it("a free account sees the upgrade prompt and can still use the form", async () => {
    api.listStrategies.mockResolvedValue([]);
    const free = { ...sampleMe, plan: "free", features: { ...sampleMe.features, automated_mode: false, max_strategies: 1 } };
    const { frame } = renderInFrame(<StrategiesView />, { me: free });
    await settle();
    expect(screen.getByText(/Running strategies autonomously is part of the/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "See subscription" }));
    expect(frame.go).toHaveBeenCalledWith("plans");
    expect((screen.getByRole("button", { name: "Create draft" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("shows a list, kinds or figures that failed to load as errors with Retry, never as none, and Retry brings them", async () => {
    const down = new ApiError(500, { detail: "Internal Server Error" });
    api.listStrategies.mockRejectedValueOnce(down).mockResolvedValue([draft]);
    api.getStrategyKinds.mockRejectedValueOnce(down);
    api.getExecutionQuality.mockRejectedValueOnce(down);
    renderInFrame(<StrategiesView />);
    await settle();
    expect(screen.queryByText(/No strategies yet/)).toBeNull();
    expect(screen.queryByText("No strategy orders yet.")).toBeNull();
    const retries = screen.getAllByRole("button", { name: "Retry" });
    expect(retries).toHaveLength(3);
    for (const retry of retries) fireEvent.click(retry);
    await settle();
    expect(screen.queryAllByRole("button", { name: "Retry" })).toHaveLength(0);
    expect(card("Core daily")).toBeTruthy();
  });
});
