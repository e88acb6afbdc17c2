import { formatPercent } from "../format";
import { histogramBars } from "./histogramBars";

export interface ReturnsHistogramProps {
  /** n bin counts. */
  counts: number[];
  /** n + 1 bin boundaries as fractions. */
  edges: number[];
}

function edgeLabel(edge: number | undefined): string {
  return edge === undefined ? "" : formatPercent(edge, 1);
}

/**
 * A histogram of daily returns. The bars are laid out in a 640 × 166 box
 * stretched to the full width; the labels sit outside that stretch so their
 * glyphs keep their shape. Colours are theme tokens, so a theme switch shows at once.
 */
export function ReturnsHistogram({ counts, edges }: ReturnsHistogramProps) {
  const bars = histogramBars(counts, edges);
  return (
    <svg class="chart" width="100%" height="170" role="img" aria-label="Histogram of daily returns">
      <svg x="0" y="0" width="100%" height="166" viewBox="0 0 640 166" preserveAspectRatio="none">
        {bars.map((bar, m) => (
          <rect
            key={m}
            x={bar.x}
            y={bar.y}
            width={bar.width}
            height={bar.height}
            opacity="0.75"
            style={{ fill: bar.gain ? "var(--good)" : "var(--bad)" }}
          />
        ))}
      </svg>
      <text class="axis" x="0" y="163" text-anchor="start">
        {edgeLabel(edges[0])}
      </text>
      <text class="axis" x="100%" y="163" text-anchor="end">
        {edgeLabel(edges[edges.length - 1])}
      </text>
      <text class="axis" x="50%" y="163" text-anchor="middle">
        daily return
      </text>
    </svg>
  );
}
