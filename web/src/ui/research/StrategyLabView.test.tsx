import { act, cleanup, fireEvent, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../client/ApiError";
import * as quant from "../../client/quant";
import type { Me } from "../../client/types/Me";
import type { StrategyDescriptor } from "../../client/types/StrategyLab";
import { fake } from "../../testing/fakeChartLibrary";
import { renderInFrame } from "../../testing/renderInFrame";
import { sampleMe } from "../../testing/sampleMe";
import { StrategyLabView } from "./StrategyLabView";
import { backtest, metrics } from "./fixtures";

vi.mock("lightweight-charts", async () => (await import("../../testing/fakeChartLibrary")).fakeLibrary());
vi.mock("../../client/quant", () => ({
  getStrategies: vi.fn(),
  runBacktest: vi.fn(),
  runWalkForward: vi.fn(),
  runCompare: vi.fn(),
  runMonteCarlo: vi.fn(),
  getCorrelation: vi.fn(),
}));
const api = vi.mocked(quant);

function strategy(key: string, title: string, params: StrategyDescriptor["params"] = {}): StrategyDescriptor {
  return {
    key,
    title,
    family: "trend_following",
    description: `${title} description`,
    entry_rule: "in",
    exit_rule: "out",
    risk: ["stop 2 ATR", "one position"],
    data: ["daily bars"],
    warmup_bars: 200,
    params,
  };
}

const STRATEGIES = [
  strategy("selmora_core", "Selmora Core", { min_score: { label: "Minimum score", min: 0, max: 1, default: 0.6 } }),
  strategy("trend_ema", "EMA trend", { fast: { min: 5, max: 50, default: 12 }, slow: { min: 20, max: 200, default: 26 } }),
  strategy("donchian_breakout", "Donchian breakout"),
  strategy("rsi_reversion", "RSI reversion"),
];

const free: Me = {
  ...sampleMe,
  plan: "free",
  features: {
    ...sampleMe.features,
    backtest_range: "2y",
    walk_forward: false,
    strategy_compare: false,
    monte_carlo: false,
    correlation: false,
    custom_parameters: false,
  },
};
const ultra: Me = { ...sampleMe, plan: "ultra", features: { ...sampleMe.features, monte_carlo: true, backtest_range: "10y" } };

const settle = () => act(async () => new Promise((done) => setTimeout(done, 0)));
const runButton = () => screen.getByRole("button", { name: /^(Run|Running\.\.\.)$/ }) as HTMLButtonElement;
const tab = (name: RegExp) => screen.getByRole("tab", { name });
const pressRun = () => fireEvent.submit(runButton().form!);

async function show(me: Me = sampleMe) {
  const rendered = renderInFrame(<StrategyLabView />, { me });
  await settle();
  return rendered;
}

beforeEach(() => {
  fake.reset();
  for (const fn of Object.values(api)) fn.mockReset();
  api.getStrategies.mockResolvedValue({ strategies: STRATEGIES });
});
afterEach(() => act(() => cleanup()));

describe("StrategyLabView", () => {
  it.each([
    [1, "AAPL"],
    [2, "AAPL, MSFT"],
    [20, "AAPL, MSFT, JPM"],
  ])("starts a plan of %i symbols with %s", async (allowed, symbols) => {
    await show({ ...free, features: { ...free.features, max_backtest_symbols: allowed } });
    expect((screen.getByLabelText(/^Symbols/) as HTMLInputElement).value).toBe(symbols);
  });

  it("names the plan on each closed mode, prompts for it and keeps Run disabled; closed ranges are marked", async () => {
    const { frame } = await show(free);
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual([
      "Backtest",
      "Walk-forward (out of sample) Max",
      "Compare strategies Max",
      "Monte Carlo Ultra",
      "Correlation Max",
    ]);
    expect(Array.from(document.querySelectorAll("[role=tab] .chip")).map((c) => c.className)).toEqual(
      Array(4).fill("chip plan"),
    );
    expect(runButton().disabled).toBe(false);
    expect(screen.getByText("Default parameters. Custom parameters are part of the Max plan.")).toBeTruthy();

    const history = screen.getByLabelText("History") as HTMLSelectElement;
    expect(history.value).toBe("2y");
    expect(Array.from(history.options).map((o) => [o.textContent, o.disabled])).toEqual([
      ["1 year", false],
      ["2 years", false],
      ["5 years (higher plan)", true],
      ["10 years (higher plan)", true],
    ]);

    for (const [name, plan] of [
      [/^Walk-forward/, "Max"],
      [/^Compare/, "Max"],
      [/^Monte Carlo/, "Ultra"],
      [/^Correlation/, "Max"],
    ] as const) {
      fireEvent.click(tab(name));
      const prompt = screen.getByText(/is part of the/);
      expect(prompt.textContent).toBe(`${tab(name).firstChild?.textContent} is part of the ${plan} plan. See subscription`);
      expect(runButton().disabled).toBe(true);
      pressRun();
    }
    fireEvent.click(screen.getAllByRole("button", { name: "See subscription" })[0]!);
    expect(frame.go).toHaveBeenCalledWith("plans");
    expect(api.runWalkForward).not.toHaveBeenCalled();
    expect(api.runMonteCarlo).not.toHaveBeenCalled();
    expect(api.getCorrelation).not.toHaveBeenCalled();
  });

  it("sends the symbols as typed, only the parameters filled in, and nothing typed to walk-forward", async () => {
    api.runBacktest.mockResolvedValue(backtest());
    api.runWalkForward.mockResolvedValue({ ok: false, note: "Too little history." });
    api.getCorrelation.mockResolvedValue({ symbols: [], n: 0, method: "m", note: "Give at least two symbols." });
    await show(ultra);
    fireEvent.input(screen.getByLabelText(/^Symbols \(max 10\)/), { target: { value: "aapl,,msft  jpm" } });
    fireEvent.change(screen.getByLabelText("Strategy"), { target: { value: "trend_ema" } });
    fireEvent.input(screen.getByLabelText(/^fast/), { target: { value: "0" } });
    fireEvent.input(screen.getByLabelText("Starting capital ($)"), { target: { value: "" } });
    pressRun();
    await settle();
    expect(api.runBacktest).toHaveBeenLastCalledWith({
      strategy: "trend_ema",
      symbols: ["aapl", "msft", "jpm"],
      range: "10y",
      initial_capital: 0,
      cost_bps: 1,
      slippage_bps: 5,
      risk_per_trade_pct: 1,
      params: { fast: 0 },
    });

    fireEvent.click(tab(/^Walk-forward/));
    expect(screen.getByText("Walk-forward tries a small built-in parameter grid on the training period only.")).toBeTruthy();
    pressRun();
    await settle();
    expect(api.runWalkForward.mock.calls[0]?.[0].params).toEqual({});
    expect(screen.getByRole("status").textContent).toBe("Too little history.");

    fireEvent.click(tab(/^Correlation/));
    pressRun();
    await settle();
    expect(api.getCorrelation).toHaveBeenCalledWith(["aapl", "msft", "jpm"], "10y");
    expect(screen.getByText("Give at least two symbols.")).toBeTruthy();

    // Another strategy empties the parameter fields.
    fireEvent.click(tab(/^Backtest/));
    fireEvent.change(screen.getByLabelText("Strategy"), { target: { value: "selmora_core" } });
    fireEvent.change(screen.getByLabelText("Strategy"), { target: { value: "trend_ema" } });
    expect((screen.getByLabelText(/^fast/) as HTMLInputElement).value).toBe("");
  });

  it("files each answer under the mode that was run and shows the service's refusal", async () => {
    let answer!: (value: ReturnType<typeof backtest>) => void;
    api.runBacktest.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    await show(ultra);
    pressRun();
    expect(runButton().textContent).toBe("Running...");
    expect(runButton().disabled).toBe(true);
    expect(screen.getByText("Downloading history and simulating. Long ranges take a little while.")).toBeTruthy();

    // The user moves to Monte Carlo while the backtest is out.
    fireEvent.click(tab(/^Monte Carlo/));
    answer(backtest());
    await settle();
    expect(screen.queryByRole("heading", { name: /Selmora Core on AAPL/ })).toBeNull();
    expect(runButton().textContent).toBe("Run");

    fireEvent.click(tab(/^Backtest/));
    expect(screen.getByRole("heading", { name: /Selmora Core on AAPL/ })).toBeTruthy();

    // A refusal keeps the mode's earlier result; the error stays across tabs until the next run.
    api.runBacktest.mockRejectedValueOnce(
      new ApiError(422, [{ loc: ["body", "initial_capital"], msg: "Starting capital must be above 0." }]),
    );
    pressRun();
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Starting capital must be above 0.");
    expect(screen.getByRole("heading", { name: /Selmora Core on AAPL/ })).toBeTruthy();
    fireEvent.click(tab(/^Monte Carlo/));
    expect(screen.getByRole("alert").textContent).toBe("Starting capital must be above 0.");
    expect(api.runBacktest).toHaveBeenCalledTimes(2);
    expect(api.runMonteCarlo).not.toHaveBeenCalled();

    api.runMonteCarlo.mockResolvedValueOnce({
      monte_carlo: { paths: 1000, note: "The backtest made 2 trades; at least 5 are needed to resample.", method: "m" },
      metrics: metrics(),
    });
    pressRun();
    await settle();
    expect(api.runMonteCarlo.mock.calls[0]?.[1]).toBe(1000);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("heading", { name: "Monte Carlo: 1000 resampled histories" })).toBeTruthy();
    expect(screen.getByText("The backtest made 2 trades; at least 5 are needed to resample.")).toBeTruthy();
    expect(document.querySelector(".kpis")).toBeNull();
  });

  it("compares only two or more ticked strategies, in the order they were ticked", async () => {
    api.runCompare.mockResolvedValue({
      rows: [
        { strategy: "trend_ema", title: "EMA trend", equity_curve: [], metrics: metrics({ edge_verdict: { level: "evidence", summary: "", reasons: [] } }) },
      ],
      note: "Same bars.",
    });
    await show();
    fireEvent.click(tab(/^Compare/));
    expect(screen.queryByLabelText("Strategy")).toBeNull();
    const box = (name: string) => screen.getByRole("checkbox", { name }) as HTMLInputElement;
    expect(["Selmora Core", "EMA trend", "Donchian breakout", "RSI reversion"].map((n) => box(n).checked)).toEqual([
      true,
      true,
      true,
      false,
    ]);
    fireEvent.click(box("Selmora Core"));
    fireEvent.click(box("Donchian breakout"));
    expect(runButton().disabled).toBe(true);
    fireEvent.click(box("RSI reversion"));
    fireEvent.click(box("Selmora Core"));
    expect(runButton().disabled).toBe(false);
    pressRun();
    await settle();
    expect(api.runCompare.mock.calls[0]?.[0]).toMatchObject({ strategies: ["trend_ema", "rsi_reversion", "selmora_core"], params: {} });
    expect(document.querySelector("td .chip")?.className).toBe("chip ok flush");
    expect(screen.getByText(/^Same bars\. In-sample comparison/)).toBeTruthy();
  });

  it("stays usable when the strategy list cannot be loaded", async () => {
    api.getStrategies.mockRejectedValue(new ApiError(503, "Strategies unavailable"));
    api.runBacktest.mockResolvedValue({ ok: false, note: "n" });
    await show();
    expect(screen.getByRole("alert").textContent).toBe("Strategies unavailable");
    expect((screen.getByLabelText("Strategy") as HTMLSelectElement).options).toHaveLength(0);
    pressRun();
    await settle();
    expect(api.runBacktest.mock.calls[0]?.[0].strategy).toBe("selmora_core");
  });
});
