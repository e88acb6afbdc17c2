/** GET /api/v1/screener/presets: preset id → one-line description, in button order. */
export type ScreenerPresets = Record<string, string>;

/** One stock of a screener answer; percent fields are in percent units. */
export interface ScreenerRow {
  symbol: string;
  price: number;
  return_1m_pct: number;
  return_6m_pct: number;
  rsi14: number;
  volatility_ann_pct: number;
  dist_52w_high_pct: number;
}

/** GET /api/v1/screener. */
export interface ScreenerAnswer {
  results: ScreenerRow[];
  note: string;
}
