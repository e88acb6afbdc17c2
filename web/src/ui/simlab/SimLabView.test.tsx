import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../client/ApiError";
import * as client from "../../client/simlab";
import type { BacktestTrade } from "../../client/types/Backtest";
import type { SimChart, SimRunResult } from "../../client/types/SimLab";
import { fake } from "../../testing/fakeChartLibrary";
import { SimLabView } from "./SimLabView";

vi.mock("lightweight-charts", async () => (await import("../../testing/fakeChartLibrary")).fakeLibrary());
vi.mock("../../client/simlab", () => ({ runSim: vi.fn(), getSimChart: vi.fn() }));
const api = vi.mocked(client);

const settle = () => act(async () => new Promise((done) => setTimeout(done, 0)));

function trade(symbol: string, day: number, reason: string): BacktestTrade {
  const d = String(day).padStart(2, "0");
  return { symbol, entry_t: `2024-01-${d}`, exit_t: `2024-02-${d}`, qty: 12345, entry_px: 10, exit_px: 11, pnl: 1234, ret: 0.1, reason };
}

function result(seed: number, extra: Partial<SimRunResult> = {}): SimRunResult {
  return {
    seed,
    capital: 3500000,
    metrics: { total_return: 0.1, win_rate: 0.55, profit_factor: null, max_drawdown: -0.12, max_drawdown_days: 40, sharpe: 0.9 },
    market_return: 0.2,
    trade_count: 2,
    window: { start: "2022-01-03", end: "2025-12-31" },
    review: ["Headline", "Detail"],
    equity_curve: [{ t: "2022-01-03", equity: 3500000 }, { t: "2022-01-04", equity: 3600000 }],
    market_curve: [{ t: "2022-01-03", equity: 3500000 }, { t: "2022-01-04", equity: 3550000 }],
    stocks: [
      { symbol: "NORV", name: "Norvex Robotics", personality: "High flyer", description: "Runs.", stock_return: 0.3, trades: 1, open: true, wins: 1, bot_pnl: 1234 },
      { symbol: "ZEN", name: "Zenora Foods", personality: "Defensive", description: "Calm.", stock_return: -0.1, trades: 1, open: false, wins: 0, bot_pnl: -5 },
    ],
    trades: [trade("NORV", 2, "time"), trade("ZEN", 3, "target")],
    ...extra,
  };
}

function chartOf(close: number, trades?: BacktestTrade[]): SimChart {
  const row = (t: string) => ({ t, o: close, h: close, l: close, c: close, v: 1, sma20: null, sma50: null, sma200: null, bbu: null, bbl: null, rsi: null, macd: null, macds: null });
  return { rows: [row("2024-01-02"), row("2024-03-01")], ...(trades ? { trades } : {}) };
}

/** A promise the test settles when it wants. */
function later<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

/** The closes of the candle series of every price chart now drawn (one value per chart). */
const drawnCloses = () =>
  fake.charts
    .filter((c) => c.removed === 0)
    .flatMap((c) => c.series.filter((s) => s.kind === "Candlestick"))
    .map((s) => (s.data[0] as { close: number }).close);
const candleMarks = () =>
  fake.charts
    .filter((c) => c.removed === 0)
    .flatMap((c) => c.series.filter((s) => s.kind === "Candlestick"))
    .map((s) => s.markers);
const pressRun = () => fireEvent.submit((screen.getByRole("button", { name: "Run the bot" }) as HTMLButtonElement).form!);
const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const row = (symbol: string) =>
  within(screen.getByRole("region", { name: "The made-up stocks" })).getByRole("cell", { name: symbol }).closest("tr") as HTMLElement;

async function show() {
  render(<SimLabView />);
  await settle();
}

beforeEach(() => {
  fake.reset();
  api.runSim.mockReset();
  api.getSimChart.mockReset();
  api.runSim.mockImplementation(async (r) => result(r.seed));
});
afterEach(() => act(() => cleanup()));

describe("SimLabView", () => {
  it("runs once on first show with the initial values and shows the result", async () => {
    await show();
    expect(api.runSim).toHaveBeenCalledTimes(1);
    expect(api.runSim).toHaveBeenCalledWith({
      strategy: "selmora_core", capital: 3500000, n_stocks: 12, years: 4, seed: 7,
      risk_pct: 1, style: "take_profits", park_idle: true, market_filter: false,
    });
    expect(screen.getByText("whole fake market +20.0%")).toBeTruthy();
    expect(screen.getByText("n/a")).toBeTruthy();
    expect(within(row("NORV")).getByText("1 (holding)")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Every trade (2)" })).toBeTruthy();
    expect(screen.getByText("time limit")).toBeTruthy();
    expect(screen.getAllByText("12,345")).toHaveLength(2);
    // Newest first.
    const sold = screen.getAllByText(/^2024-02-0\d$/).map((cell) => cell.textContent);
    expect(sold).toEqual(["2024-02-03", "2024-02-02"]);
  });

  it("heads a cut-short trade list with how many there were", async () => {
    const many = Array.from({ length: 200 }, (_, i) => trade("NORV", (i % 28) + 1, "stop"));
    api.runSim.mockResolvedValue(result(7, { trade_count: 250, trades: many }));
    await show();
    expect(screen.getByRole("heading", { name: "Every trade (250, latest 200 shown)" })).toBeTruthy();
  });

  it("draws a new market number into the field and sends it; sends an emptied field as 0 and keeps the result on a refusal", async () => {
    await show();
    vi.spyOn(Math, "random").mockReturnValue(0.5);
    await act(() => void fireEvent.click(screen.getByRole("button", { name: "New made-up market" })));
    await settle();
    expect(field("Market number").value).toBe("500000");
    expect(api.runSim).toHaveBeenLastCalledWith(expect.objectContaining({ seed: 500000 }));
    vi.mocked(Math.random).mockRestore();

    api.runSim.mockRejectedValueOnce(new ApiError(422, [{ msg: "years must be between 2 and 10." }]));
    fireEvent.input(field("Years"), { target: { value: "" } });
    await act(() => void pressRun());
    await settle();
    expect(api.runSim).toHaveBeenLastCalledWith(expect.objectContaining({ years: 0, seed: 500000 }));
    expect(screen.getByRole("alert").textContent).toContain("years must be between 2 and 10.");
    expect(screen.getByText("Headline")).toBeTruthy();
  });

  it("shows Trading... with both buttons disabled while a run is out, and a second press sends nothing", async () => {
    await show();
    const pending = later<SimRunResult>();
    api.runSim.mockReturnValueOnce(pending.promise);
    await act(() => void pressRun());
    const trading = screen.getByRole("button", { name: "Trading..." }) as HTMLButtonElement;
    expect(trading.disabled).toBe(true);
    expect((screen.getByRole("button", { name: "New made-up market" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.submit(trading.form!);
    expect(api.runSim).toHaveBeenCalledTimes(2);
    await act(async () => pending.resolve(result(7)));
    await settle();
    expect(screen.getByRole("button", { name: "Run the bot" })).toBeTruthy();
  });

  it("asks a stock's chart with the shown run's inputs, not the edited form, and marks its trades", async () => {
    await show();
    fireEvent.input(field("Years"), { target: { value: "9" } });
    fireEvent.input(field("Market number"), { target: { value: "42" } });
    api.getSimChart.mockResolvedValue(chartOf(5));
    await act(() => void fireEvent.click(row("NORV")));
    await settle();
    expect(api.getSimChart).toHaveBeenCalledWith(expect.objectContaining({ years: 4, seed: 7, symbol: "NORV" }));
    expect(drawnCloses()).toEqual([5]);
    // A time-limit sale is an "S"; the buy's text is left to the chart ("B").
    expect(candleMarks()[0]).toEqual([
      expect.objectContaining({ time: "2024-01-02", position: "belowBar", text: "B" }),
      expect.objectContaining({ time: "2024-02-02", position: "aboveBar", text: "S" }),
    ]);
    // Clicking the selected row again asks nothing.
    await act(() => void fireEvent.click(row("NORV")));
    expect(api.getSimChart).toHaveBeenCalledTimes(1);
  });

  it("marks from the chart's own complete trade list when it sends one", async () => {
    await show();
    api.getSimChart.mockResolvedValue(chartOf(5, [trade("ZEN", 9, "stop")]));
    await act(() => void fireEvent.click(row("ZEN")));
    await settle();
    expect(candleMarks()[0]).toEqual([
      expect.objectContaining({ time: "2024-01-09", text: "B" }),
      expect.objectContaining({ time: "2024-02-09", text: "SL" }),
    ]);
  });

  it("shows only the newest stock's chart whatever order the answers come in, with the placeholder meanwhile", async () => {
    await show();
    const first = later<SimChart>(), second = later<SimChart>();
    api.getSimChart.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    await act(() => void fireEvent.click(row("NORV")));
    await act(() => void fireEvent.click(row("ZEN")));
    expect(screen.getByRole("status", { name: "Loading the ZEN chart" })).toBeTruthy();
    await act(async () => second.resolve(chartOf(2)));
    await act(async () => first.resolve(chartOf(1)));
    expect(drawnCloses()).toEqual([2]);
    expect(screen.getByRole("region", { name: "ZEN chart" })).toBeTruthy();
  });

  it("drops a chart answer for a run no longer shown, and keeps the placeholder after a failed chart", async () => {
    await show();
    const stale = later<SimChart>();
    api.getSimChart.mockReturnValueOnce(stale.promise);
    await act(() => void fireEvent.click(row("NORV")));
    await act(() => void pressRun());
    await settle();
    await act(async () => stale.resolve(chartOf(1)));
    expect(drawnCloses()).toEqual([]);
    expect(screen.queryByRole("region", { name: "NORV chart" })).toBeNull();

    api.getSimChart.mockRejectedValueOnce(new ApiError(404, "Market 7 has no made-up stock ZEN."));
    await act(() => void fireEvent.click(row("ZEN")));
    await settle();
    expect(screen.getByRole("alert").textContent).toContain("ZEN");
    expect(screen.getByRole("status", { name: "Loading the ZEN chart" })).toBeTruthy();
  });
});
