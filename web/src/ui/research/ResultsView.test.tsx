import { act, cleanup, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getPerformance, getTrackRecord } from "../../client/results";
import type { PerformanceReport } from "../../client/types/PerformanceReport";
import { renderInFrame } from "../../testing/renderInFrame";
import { ResultsView } from "./ResultsView";
import { drawdownCurve } from "./drawdownCurve";

vi.mock("lightweight-charts", async () => (await import("../../testing/fakeChartLibrary")).fakeLibrary());
vi.mock("../../client/results", () => ({ getPerformance: vi.fn(), getTrackRecord: vi.fn() }));
const performance = vi.mocked(getPerformance);
const track = vi.mocked(getTrackRecord);

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
const days = (values: number[]) => values.map((equity, i) => ({ day: `2026-01-0${i + 1}`, equity }));

const empty: PerformanceReport = {
  equity_stats: { sharpe: null, days: 59 },
  overall: { trades: 0, realized_pnl: null, win_rate: 0, profit_factor: null, t_stat: 0 },
  equity_curve: [],
  by_strategy: [],
  decisions_30d: {},
  risk_rejections: {},
  note: "Figures from fills.",
};

beforeEach(() => vi.resetAllMocks());
afterEach(async () => {
  await act(() => cleanup());
});

describe("drawdownCurve", () => {
  it.each([
    ["below the running peak", [100, 110, 99, 120], [0, 0, -0.1, 0]],
    ["a peak of zero divides by nothing", [0, 0, -5, 10, 5], [0, 0, -1, 0, -0.5]],
    ["an account that starts below zero", [-10, -20, -5], [0, -1, 0]],
  ])("%s", (_name, values, expected) => {
    const points = drawdownCurve(days(values)).map((p) => p.v);
    expect(points).toHaveLength(expected.length);
    points.forEach((v, i) => expect(v).toBeCloseTo(expected[i]!, 12));
    expect(points.every(Number.isFinite)).toBe(true);
  });
});

describe("ResultsView", () => {
  it("an account with no snapshots reads n/a and draws no drawdown", async () => {
    performance.mockResolvedValue(empty);
    track.mockReturnValue(new Promise(() => undefined));
    renderInFrame(<ResultsView />);
    await settle();
    const tiles = Array.from(document.querySelectorAll(".kpi")).map((k) => k.textContent);
    expect(tiles.slice(0, 3)).toEqual(["Returnn/a59 daily snapshots", "Max drawdownn/a", "Sharpe (daily, annualized)n/atoo few days to trust"]);
    expect(screen.getByText("Not enough data points to draw a chart yet.")).toBeTruthy();
    expect(screen.queryByText("Drawdown")).toBeNull();
    expect(screen.getByText("No strategies yet.")).toBeTruthy();
    expect(screen.getByText("No automated decisions yet.")).toBeTruthy();
    expect(document.querySelector(".skel")).toBeTruthy();
  });

  it("draws both charts from two snapshots, and words the tables and the track record", async () => {
    performance.mockResolvedValue({
      ...empty,
      equity_stats: { total_return: 0.1, max_drawdown: -0.05, sharpe: 1.234, days: 60 },
      equity_curve: days([100, 110]),
      by_strategy: [
        { strategy_id: 1, name: "Core", kind: "selmora_core", status: "active", trades: 0, realized_pnl: null, win_rate: 0, profit_factor: 1.5, avg_return: 0, t_stat: 0.7 },
      ],
      decisions_30d: { enter: 3, none: 12 },
      risk_rejections: { max_position_size: 2 },
    });
    track.mockResolvedValue({
      scored: 10,
      pending: 4,
      base_rate_up: null,
      by_provider: { quant: { hit_rate: 0.6, scored: 4, reliable: false } },
      caveat: "Small sample.",
    });
    renderInFrame(<ResultsView />);
    await settle();
    expect(screen.getAllByRole("figure")).toHaveLength(2);
    expect(document.querySelectorAll(".kpi .s")[1]?.textContent).toBe("");
    const row = Array.from(document.querySelectorAll("tbody td")).map((td) => td.textContent);
    expect(row).toEqual(["Core", "selmora_core", "active", "0", "n/a", "n/a", "1.50", "n/a", "0.70"]);
    const terms = Array.from(document.querySelectorAll("dt")).map((dt) => `${dt.textContent}=${dt.nextElementSibling?.textContent}`);
    expect(terms).toEqual([
      "enter=3",
      "evaluated, no signal=12",
      "max position size=2",
      "Scored / pending=10 / 4",
      "Share of stocks that rose anyway=n/a",
      "quant hit rate=60% over 4 (too few to be reliable)",
    ]);
  });
});
