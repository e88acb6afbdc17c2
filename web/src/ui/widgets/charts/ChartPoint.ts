/** One value of a line series on a day (YYYY-MM-DD). */
export interface ChartPoint {
  t: string;
  v: number;
}
