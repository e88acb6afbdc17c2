export interface HistogramBar {
  x: number;
  y: number;
  width: number;
  height: number;
  /** The bin's midpoint is at or above zero. */
  gain: boolean;
}

// The drawing box is 640 wide; bars stand on y = 150, the tallest reaching y = 0.
const WIDTH = 640;
const BASELINE = 150;

/** Bar geometry of a histogram of n counts over n + 1 edges, scaled to the tallest bin (at least 1). */
export function histogramBars(counts: number[], edges: number[]): HistogramBar[] {
  const n = counts.length;
  if (n === 0) return [];
  const top = Math.max(1, ...counts);
  const slot = WIDTH / n;
  return counts.map((count, m) => {
    const height = (Math.max(0, count) / top) * BASELINE;
    const mid = ((edges[m] ?? 0) + (edges[m + 1] ?? 0)) / 2;
    return { x: m * slot + 1, y: BASELINE - height, width: Math.max(0, slot - 2), height, gain: mid >= 0 };
  });
}
