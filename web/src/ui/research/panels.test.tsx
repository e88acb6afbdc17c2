import { act, cleanup, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Metrics } from "../../client/types/Backtest";
import { fake } from "../../testing/fakeChartLibrary";
import { BacktestResultPanel } from "./BacktestResultPanel";
import { CoreAnalysisPanel, factorFill } from "./CoreAnalysisPanel";
import { EdgeVerdictPanel } from "./EdgeVerdictPanel";
import { MetricsTiles } from "./MetricsTiles";
import { backtest, metrics } from "./fixtures";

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
      { time: "2026-01-02", value: 0 },
      { time: "2026-01-05", value: -0.01 },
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
