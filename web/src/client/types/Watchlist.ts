/** One stored watchlist. */
export interface Watchlist {
  id: number | string;
  name: string;
  symbols: string[];
}

/** POST /api/v1/watchlists. */
export interface NewWatchlist {
  name: string;
  symbols: string[];
}
