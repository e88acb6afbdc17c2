import type { ChartPoint } from "./ChartPoint";

/** One input series of a LineChart. */
export interface ChartSeries {
  name: string;
  /** Ascending by date. */
  points: ChartPoint[];
  /** A theme token ("--bad") or a literal colour; the palette decides when absent. */
  color?: string;
  /** Fill the area under the line. */
  area?: boolean;
  dashed?: boolean;
}
