import type { ChartPoint } from "../widgets/charts/ChartPoint";

/**
 * How far each day's account value sits below its highest value so far, as a fraction
 * (0 at a new high, −0.1 ten percent below it). While the highest value so far is 0 or
 * below there is no height to fall from: a day at that high reads 0 and a day under it
 * reads −1, never a ratio of a non-positive base (which flips sign or divides by zero).
 */
export function drawdownCurve(curve: readonly { day: string; equity: number }[]): ChartPoint[] {
  const points: ChartPoint[] = [];
  let peak = -Infinity;
  for (const { day, equity } of curve) {
    if (typeof equity !== "number" || !Number.isFinite(equity)) continue;
    peak = Math.max(peak, equity);
    const v = peak > 0 ? equity / peak - 1 : equity < peak ? -1 : 0;
    points.push({ t: day, v });
  }
  return points;
}
