/** One symbol's quote; indices and quote calls answer an object keyed by symbol. */
export interface Quote {
  price?: number | null;
  /** Change since the previous close, already in percent (1.25 means +1.25 %). */
  change_pct?: number | null;
  exchange?: string;
  /** Set when the service cannot quote the symbol. */
  error?: string;
}

export type QuoteMap = Record<string, Quote | undefined>;
