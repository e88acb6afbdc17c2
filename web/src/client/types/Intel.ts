/** One headline or post about a ticker. */
export interface IntelItem {
  title: string;
  /** May be empty. */
  url: string;
  verified: boolean;
  source: string;
  event: string;
  sentiment: string;
  relevance?: number | null;
  reliability?: number | null;
  published?: string | null;
}

export interface IntelSourceState {
  ok: boolean;
  items: number;
  error?: string;
}

/** GET /api/v1/intel/{ticker}. */
export interface IntelReport {
  ticker: string;
  sentiment: {
    weighted_score: number | null;
    label: string;
    positive: number;
    negative: number;
    neutral: number;
    caveat: string;
  };
  counts: { news: number; social: number };
  items: IntelItem[];
  /** Source id → state, in the order asked. */
  sources: Record<string, IntelSourceState>;
  by_event: Record<string, number>;
  note: string;
}

/** GET /api/v1/newsfeed/signal/{ticker}: the bot's news check. */
export interface NewsSignal {
  blocks_buys: boolean;
  /** "news:<id>"; absent when nothing blocks. */
  reason?: string | null;
  event_risk_mentions: number;
}
