import type { ChartRow } from "../../web/src/ui/widgets/charts/ChartRow";
import type { ChartSeries } from "../../web/src/ui/widgets/charts/ChartSeries";
import type { PriceLevel } from "../../web/src/ui/widgets/charts/PriceLevel";
import type { TradeMark } from "../../web/src/ui/widgets/charts/TradeMark";

// Benchmark inputs: seeded walks, so every run draws the same pictures.
// They have the shape the service sends: warm-up nulls at the start of each
// average, one row per trading day in ascending order.

function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

export function tradingDays(count: number, start = Date.UTC(2016, 0, 4)): string[] {
  const days: string[] = [];
  for (let t = start; days.length < count; t += 86_400_000) {
    const weekday = new Date(t).getUTCDay();
    if (weekday !== 0 && weekday !== 6) days.push(new Date(t).toISOString().slice(0, 10));
  }
  return days;
}

function trailingMean(values: number[], end: number, span: number): number | null {
  if (end + 1 < span) return null;
  let sum = 0;
  for (let i = end + 1 - span; i <= end; i++) sum += values[i]!;
  return sum / span;
}

export function priceRows(count: number, seed = 11): ChartRow[] {
  const random = seeded(seed);
  const closes: number[] = [];
  let close = 120;
  return tradingDays(count).map((t, i) => {
    const open = close * (1 + (random() - 0.5) * 0.01);
    close = Math.max(5, open * (1 + (random() - 0.49) * 0.03));
    closes.push(close);
    const sma20 = trailingMean(closes, i, 20);
    let sd = 0;
    if (sma20 !== null) {
      for (let k = i - 19; k <= i; k++) sd += (closes[k]! - sma20) ** 2;
      sd = Math.sqrt(sd / 20);
    }
    return {
      t,
      o: open,
      h: Math.max(open, close) * (1 + random() * 0.01),
      l: Math.min(open, close) * (1 - random() * 0.01),
      c: close,
      v: Math.round(2e7 + random() * 4e7),
      sma20,
      sma50: trailingMean(closes, i, 50),
      sma200: trailingMean(closes, i, 200),
      bbu: sma20 === null ? null : sma20 + 2 * sd,
      bbl: sma20 === null ? null : sma20 - 2 * sd,
    };
  });
}

/** A trade every ~100 days, alternating sides, given newest first as a log would list them. */
export function tradeMarks(rows: ChartRow[]): TradeMark[] {
  const marks: TradeMark[] = [];
  for (let i = 60, n = 0; i < rows.length; i += 101, n++) {
    marks.push({ t: rows[i]!.t, side: n % 2 === 0 ? "buy" : "sell", ...(n % 3 === 0 ? { text: "Add" } : {}) });
  }
  return marks.reverse();
}

export function priceLevels(rows: ChartRow[]): PriceLevel[] {
  const recent = rows.slice(-60);
  return [
    { price: Math.min(...recent.map((r) => r.l ?? Infinity)), kind: "support" },
    { price: Math.max(...recent.map((r) => r.h ?? 0)), kind: "resistance" },
  ];
}

/** Three cumulative-return curves (fractions): filled, dashed and plain. */
export function returnSeries(count: number, seed = 5): ChartSeries[] {
  const random = seeded(seed);
  const days = tradingDays(count);
  const walk = (drift: number, scale: number) => {
    let v = 0;
    return days.map((t) => ({ t, v: (v += (random() - drift) * scale) }));
  };
  return [
    { name: "Bot", points: walk(0.47, 0.012), area: true },
    { name: "S&P 500", points: walk(0.48, 0.01), dashed: true },
    { name: "Equal weight", points: walk(0.485, 0.011) },
  ];
}
