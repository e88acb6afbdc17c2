import type { ChartPoint } from "../widgets/charts/ChartPoint";
import type { ChartSeries } from "../widgets/charts/ChartSeries";
import type { PriceBar } from "../../client/types/PriceHistory";

/** The index funds of the Market tab, in tile and chart order. */
export const marketIndexes = [
  { symbol: "SPY", name: "S&P 500" },
  { symbol: "QQQ", name: "Nasdaq 100" },
  { symbol: "DIA", name: "Dow Jones" },
  { symbol: "IWM", name: "Russell 2000" },
] as const;

export const PERIODS = ["1mo", "6mo", "1y"] as const;
export type Period = (typeof PERIODS)[number];

// The rebased points of each bar list seen, while that list lives. As the funds arrive one
// by one, the funds already drawn keep the same points, and the chart does not set them again.
const rebased = new WeakMap<readonly PriceBar[], ChartPoint[]>();

function rebasedPoints(list: readonly PriceBar[]): ChartPoint[] {
  let points = rebased.get(list);
  if (!points) {
    const c0 = list[0]!.c;
    points = list.map((b) => ({ t: b.t, v: b.c / c0 - 1 }));
    rebased.set(list, points);
  }
  return points;
}

/** Each fund with two or more bars as a series rebased to 0 at its first close. */
export function rebasedSeries(bars: Readonly<Record<string, PriceBar[] | undefined>>): ChartSeries[] {
  const out: ChartSeries[] = [];
  for (const fund of marketIndexes) {
    const list = bars[fund.symbol];
    if (!list || list.length < 2) continue;
    out.push({ name: `${fund.name} (${fund.symbol})`, points: rebasedPoints(list) });
  }
  return out;
}
