// The service's news: the world front page, scoped headline feeds, and intelligence per ticker
// with the bot's news check.
import { apiRequest } from "./ServiceClient";
import type { IntelReport, NewsSignal } from "./types/Intel";
import type { HeadlineFeedAnswer, HeadlineScope, WorldNews } from "./types/News";

/** World financial news for a region code, filtered by a search text ("" for none). */
export function getWorldNews(region: string, search: string, limit = 48): Promise<WorldNews> {
  return apiRequest<WorldNews>(
    `/api/v1/newsfeed/world?region=${encodeURIComponent(region)}&q=${encodeURIComponent(search)}&limit=${limit}`,
  );
}

/** Headlines about the market, or about the stocks on the user's watchlists. */
export function getHeadlines(scope: HeadlineScope): Promise<HeadlineFeedAnswer> {
  return apiRequest<HeadlineFeedAnswer>(`/api/v1/newsfeed?scope=${scope}`);
}

export function getIntel(ticker: string): Promise<IntelReport> {
  return apiRequest<IntelReport>(`/api/v1/intel/${encodeURIComponent(ticker)}`);
}

/** Whether news currently keeps the bot from buying the stock. */
export function getNewsSignal(ticker: string): Promise<NewsSignal> {
  return apiRequest<NewsSignal>(`/api/v1/newsfeed/signal/${encodeURIComponent(ticker)}`);
}
