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

/** Each fund with two or more bars as a series rebased to 0 at its first close. */
export function rebasedSeries(bars: Readonly<Record<string, PriceBar[] | undefined>>): ChartSeries[] {
  const out: ChartSeries[] = [];
  for (const fund of marketIndexes) {
    const list = bars[fund.symbol];
    if (!list || list.length < 2) continue;
    const c0 = list[0]!.c;
    out.push({ name: `${fund.name} (${fund.symbol})`, points: list.map((b) => ({ t: b.t, v: b.c / c0 - 1 })) });
  }
  return out;
}
