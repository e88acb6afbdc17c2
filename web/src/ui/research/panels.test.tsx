import { act, cleanup, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Metrics } from "../../client/types/Backtest";
import { fake } from "../../testing/fakeChartLibrary";
import { BacktestResultPanel } from "./BacktestResultPanel";
import { CoreAnalysisPanel, factorFill } from "./CoreAnalysisPanel";
import { EdgeVerdictPanel } from "./EdgeVerdictPanel";
import { MetricsTiles } from "./MetricsTiles";
import { MonteCarloReport } from "./MonteCarloReport";
import { WalkForwardReport } from "./WalkForwardReport";
import { backtest, metrics } from "./fixtures";

// The chart is handed each day as seconds at its UTC midnight.
const day = (text: string) => Date.parse(`${text}T00:00:00Z`) / 1000;

vi.mock("lightweight-charts", async () => (await import("../../testing/fakeChartLibrary")).fakeLibrary());

beforeEach(() => fake.reset());
afterEach(() => act(() => cleanup()));

/** Tile label → [value, sub-line]. */
function tiles(container: Element): Record<string, [string, string]> {
  return Object.fromEntries(
    Array.from(container.querySelectorAll(".kpi")).map((kpi) => [
      kpi.querySelector(".l")?.textContent ?? "",
      [kpi.querySelector(".v")?.textContent ?? "", kpi.querySelector(".s")?.textContent ?? ""],
    ]),
  );
}

describe("CoreAnalysisPanel", () => {
  it.each([
    [0.6, { left: 50, width: 30, good: true }],
    [-0.2, { left: 40, width: 10, good: false }],
    [null, { left: 50, width: 0, good: true }],
    [1.7, { left: 50, width: 50, good: true }],
    [-3, { left: 0, width: 50, good: false }],
    [Number.NaN, { left: 50, width: 0, good: true }],
  ])("a factor of %s fills %j", (value, fill) => {
    const got = factorFill(value);
    expect({ ...got, left: Math.round(got.left * 1e9) / 1e9, width: Math.round(got.width * 1e9) / 1e9 }).toEqual(fill);
  });

  it("draws the layers, the risk engine's row and the factors as sent", () => {
    const { container } = render(
      <CoreAnalysisPanel
        core={{
          entry: false,
          exit: false,
          layers: [
            { layer: "Trend", passed: true, detail: "a" },
            { layer: "Momentum", passed: false, detail: "b" },
            { layer: "Volatility", passed: false, detail: "c" },
          ],
          factors: { trend: { value: 1.4, weight: 0.3 }, vol: { value: null, weight: 0.2 } },
        }}
      />,
    );
    const rows = Array.from(container.querySelectorAll("li.layer"));
    expect(rows.map((r) => [r.className, r.querySelector("b")?.textContent])).toEqual([
      ["layer pass", "1. Trend (passed)"],
      ["layer", "2. Momentum (not passed)"],
      ["layer", "3. Volatility (not passed)"],
      ["layer pass", "4. Risk engine (passed)"],
    ]);
    const factors = Array.from(container.querySelectorAll("li.factor"));
    // Beyond +1 the fill stops at the track's end; the figure is shown as sent.
    expect((factors[0]?.querySelector(".fill") as HTMLElement).style.width).toBe("50%");
    expect(factors[0]?.textContent).toBe("trend ×0.31.40");
    expect(factors[1]?.querySelector(".fill")).toBeNull();
    expect(factors[1]?.querySelector(".num")?.textContent).toBe("n/a");
  });

  it("draws no factor rows for an empty record", () => {
    const { container } = render(<CoreAnalysisPanel core={{ entry: true, exit: false, layers: [], factors: {} }} />);
    expect(container.querySelectorAll("li.layer")).toHaveLength(1);
    expect(container.querySelector(".factors")).toBeNull();
  });
});

describe("EdgeVerdictPanel", () => {
  it.each([
    ["evidence", "Statistical evidence of an edge on this sample"],
    ["weak", "Weak evidence"],
    ["none", "No evidence of an edge"],
    ["odd", null],
  ])("%s", (level, label) => {
    const { container } = render(<EdgeVerdictPanel verdict={{ level, summary: "S", reasons: [] }} />);
    expect(container.firstElementChild?.className).toBe(`verdict ${level}`);
    expect(container.querySelector("b")?.textContent ?? null).toBe(label);
    expect(container.querySelector("ul")).toBeNull();
  });
});

describe("MetricsTiles", () => {
  const benchmark = { total_return: 0.2, sharpe: 1.1, max_drawdown: -0.1, beta: 0.87, alpha_annual: -0.012, information_ratio: 0.3 };
  it.each<[string, Partial<Metrics>, Record<string, [string, string] | undefined>]>([
    [
      "without a benchmark",
      {},
      {
        "Total return": ["+12.3%", "CAGR +5.1%"],
        "Sharpe ratio": ["0.91", "annualized"],
        "Max drawdown": ["-8.2%", "40 days under water"],
        "Profit factor": ["1.46", "gross win / gross loss"],
        "Avg trade": ["+1.23%", "8 bars held"],
        "Prob. Sharpe > 0": ["81%", "single trial"],
        "Costs paid": [expect.stringMatching(/^\$12$/) as unknown as string, "exposure 37%"],
        "Beta / alpha": undefined,
      },
    ],
    [
      "with a benchmark and many trials",
      { benchmark, trials: 12, dsr: 0.41, profit_factor: null, costs_paid: 0 },
      {
        "Total return": ["+12.3%", "benchmark +20.0%"],
        "Sharpe ratio": ["0.91", "benchmark 1.10"],
        "Profit factor": ["n/a", "gross win / gross loss"],
        "Prob. Sharpe > 0": ["81%", "deflated: 41% (12 trials)"],
        "Costs paid": [expect.stringMatching(/^\$0$/) as unknown as string, "exposure 37%"],
        "Beta / alpha": ["0.87 / -1.2%", "info ratio 0.30"],
      },
    ],
    ["without costs or a benchmark beta", { costs_paid: null, benchmark: { ...benchmark, beta: null } }, { "Costs paid": undefined, "Beta / alpha": undefined }],
  ])("%s", (_name, fields, expected) => {
    const { container } = render(<MetricsTiles metrics={metrics(fields)} />);
    const got = tiles(container);
    for (const [label, tile] of Object.entries(expected)) expect(got[label], label).toEqual(tile);
    expect(container.querySelector(".kpi .v.up")?.textContent).toBe("+12.3%");
  });
});

describe("BacktestResultPanel", () => {
  it("shows the header card, one equity series, the trades newest first and the warnings", () => {
    const { container } = render(
      <BacktestResultPanel
        result={backtest({
          metrics: metrics({ exits: {} }),
          data_quality: { AAPL: { warnings: [] }, MSFT: { warnings: ["Gap on 2026-03-02.", "Stale."] }, JPM: { warnings: ["Split."] } },
        })}
      />,
    );
    expect(screen.getByRole("heading", { level: 2, name: /Selmora Core on AAPL, MSFT/ }).textContent).toBe(
      "Selmora Core on AAPL, MSFT2025-12-12 to 2026-12-11",
    );
    expect(container.querySelector(".verdict.weak")).not.toBeNull();
    // One series: no titles on the chart.
    const [equity, drawdown] = fake.charts;
    expect(equity?.series.map((s) => [s.kind, s.options.title])).toEqual([["Area", ""]]);
    expect(drawdown?.series[0]?.data).toEqual([
      { time: day("2026-01-02"), value: 0 },
      { time: day("2026-01-05"), value: -0.01 },
    ]);
    const trades = within(screen.getByRole("region", { name: "Trades" }));
    expect(trades.getByRole("heading").textContent).toBe("Trades 2 shownexits: ");
    const rows = trades.getAllByRole("row").slice(1) as HTMLTableRowElement[];
    expect(rows.map((r) => Array.from(r.cells).map((c) => c.textContent))).toEqual([
      ["MSFT", "2026-02-02", "2026-02-09", "5", "300.00", "290.00", expect.stringMatching(/-\$50\.00|\$-50\.00/), "-3.33%", "stop"],
      ["AAPL", "2026-01-02", "2026-01-05", "10", "100.00", "101.00", "$10.05", "+1.00%", "signal"],
    ]);
    expect(rows[0]?.cells[6]?.className).toBe("num down");
    expect(container.querySelector(".alert.warn")?.textContent).toBe("Data quality: MSFT: Gap on 2026-03-02. Stale. JPM: Split.");
  });

  it("with another title starts at the chart card; a benchmark adds a dashed titled series", () => {
    const { container } = render(
      <BacktestResultPanel
        title="Test-period equity curve"
        result={backtest({ benchmark_curve: [{ t: "2026-01-02", equity: 1 }, { t: "2026-01-05", equity: 2 }] })}
      />,
    );
    expect(container.querySelector(".verdict")).toBeNull();
    expect(container.querySelector("h2")?.textContent).toBe("Test-period equity curve");
    expect(fake.charts[0]?.series.map((s) => [s.options.title, s.options.lineStyle])).toEqual([
      ["Strategy", undefined],
      ["Benchmark (SPY)", 2],
    ]);
    expect(screen.getByText(/exits: stop 3 · signal 9/)).toBeTruthy();
    expect(container.querySelector(".alert.warn")).toBeNull();
  });
});

describe("Monte Carlo and walk-forward results", () => {
  it("shows the five return percentiles, the chance of a loss and both drawdowns", () => {
    const { container } = render(
      <MonteCarloReport
        result={{
          monte_carlo: {
            paths: 1000,
            total_return: { p5: -0.12, p25: -0.01, p50: 0, p75: 0.05, p95: 0.3 },
            prob_loss: 0.37,
            max_drawdown: { p50: -0.08, p5: -0.21 },
            method: "Bootstrap of 12 trades",
          },
          metrics: metrics(),
        }}
      />,
    );
    const got = tiles(container);
    expect(Object.keys(got)).toEqual([
      "Return, 5th pct",
      "Return, 25th pct",
      "Return, 50th pct",
      "Return, 75th pct",
      "Return, 95th pct",
      "Chance of a loss",
      "Drawdown, median",
      "Drawdown, bad case (5th)",
    ]);
    expect(Object.values(got).map(([value]) => value)).toEqual(["-12.0%", "-1.0%", "+0.0%", "+5.0%", "+30.0%", "37%", "-8.0%", "-21.0%"]);
    expect(Array.from(container.querySelectorAll(".kpi .v")).map((v) => v.className)).toEqual([
      "v down", "v down", "v", "v up", "v up", "v", "v down", "v down",
    ]);
    expect(container.querySelector("p.fine")?.textContent).toBe(
      "Bootstrap of 12 trades. Shows how much of the single backtest result could be luck of ordering. Actual backtest return: +12.3%.",
    );
  });

  it("lays out the segments, the choice and the test period's chart without a second header", () => {
    const seg = (start: string, end: string) => ({ start, end });
    const { container } = render(
      <WalkForwardReport
        result={{
          segments: { train: seg("2022-01-03", "2024-01-02"), validation: seg("2024-01-03", "2025-01-02"), test: seg("2025-01-03", "2026-12-11") },
          train: { best: metrics({ total_return: 0.3, profit_factor: null }) },
          validation: metrics({ total_return: -0.02 }),
          out_of_sample: metrics({ edge_verdict: { level: "none", summary: "Nothing.", reasons: [] } }),
          trials: 12,
          chosen_params: { fast: 10, slow: 50 },
          train_validation_rank_correlation: null,
          sharpe_degradation_train_to_test: -0.45,
          method: "Grid on train",
          test: backtest(),
        }}
      />,
    );
    expect(screen.getByRole("heading", { name: /^Out-of-sample result/ }).textContent).toBe("Out-of-sample result2025-01-03 to 2026-12-11");
    expect(container.querySelectorAll(".verdict")).toHaveLength(1);
    expect(container.querySelector(".verdict")?.className).toBe("verdict none");
    const rows = Array.from(container.querySelectorAll("tbody"))[0]!.querySelectorAll("tr");
    expect(Array.from(rows).map((r) => Array.from(r.children).map((c) => c.textContent))).toEqual([
      ["Train (parameters chosen here)", "2022-01-03 to 2024-01-02", "+30.0%", "0.91", "-8.2%", "12", "55%", "n/a"],
      ["Validation", "2024-01-03 to 2025-01-02", "-2.0%", "0.91", "-8.2%", "12", "55%", "1.46"],
      ["Test (never seen)", "2025-01-03 to 2026-12-11", "+12.3%", "0.91", "-8.2%", "12", "55%", "1.46"],
    ]);
    const terms = Object.fromEntries(Array.from(container.querySelectorAll("dt")).map((dt) => [dt.textContent, dt.nextElementSibling]));
    expect(terms["Chosen parameters"]?.textContent).toBe("fast=10, slow=50");
    expect(terms["Train-to-validation rank agreement"]?.textContent).toMatch(/^n\/a \(near 0 or negative/);
    expect(terms["Sharpe change, train to test"]?.className).toBe("down");
    expect(screen.getByRole("heading", { name: "Test-period equity curve" })).toBeTruthy();
  });
});
