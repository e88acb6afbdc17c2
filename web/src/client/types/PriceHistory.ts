/** One daily bar; the views read the date and the close. */
export interface PriceBar {
  /** The bar's date, handed to charts as it is. */
  t: string;
  c: number;
}

/** GET /api/v1/market/history/{symbol}. */
export interface PriceHistory {
  bars: PriceBar[];
}
