/** One story of the world front page. */
export interface NewsStory {
  title: string;
  summary: string;
  source: string;
  published: string;
  link: string;
  /** May be empty. */
  image: string;
  score?: number | null;
}

export interface NewsSummary {
  count: number;
  mean_score?: number | null;
}

export interface NewsOutlet {
  name: string;
  ok: boolean;
  items: number;
}

/** GET /api/v1/newsfeed/world. */
export interface WorldNews {
  items: NewsStory[];
  /** Region code → label, in button order; "all" is the whole world. */
  regions: Record<string, string>;
  sources: NewsOutlet[];
  summary: NewsSummary;
  note: string;
}

/** One headline of a scoped feed; `symbol` "MARKET" marks the market as a whole. */
export interface Headline {
  title: string;
  source: string;
  published?: string;
  score?: number | null;
  symbol: string;
}

export type HeadlineScope = "market" | "mine";

/** GET /api/v1/newsfeed?scope=…. */
export interface HeadlineFeedAnswer {
  summary: NewsSummary;
  note: string;
  items: Headline[];
}
