/** One trading day of a price chart; every field but the day may be null (warm-up periods). */
export interface ChartRow {
  /** The day, YYYY-MM-DD. */
  t: string;
  o: number | null;
  h: number | null;
  l: number | null;
  c: number | null;
  v: number | null;
  sma20: number | null;
  sma50: number | null;
  sma200: number | null;
  bbu: number | null;
  bbl: number | null;
  rsi?: number | null;
  macd?: number | null;
  macds?: number | null;
}
