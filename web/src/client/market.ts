// Market-wide figures: index funds, the exchange calendar, price history, quotes and the screener.
import { apiRequest } from "./ServiceClient";
import type { MarketCalendar } from "./types/MarketCalendar";
import type { PriceHistory } from "./types/PriceHistory";
import type { QuoteMap } from "./types/Quote";
import type { ScreenerAnswer, ScreenerPresets } from "./types/Screener";

/** Quotes of the index funds, keyed by symbol. */
export function getIndices(): Promise<QuoteMap> {
  return apiRequest<QuoteMap>("/api/v1/market/indices");
}

/** Whether the US market is open now, and its next session. */
export function getCalendar(): Promise<MarketCalendar> {
  return apiRequest<MarketCalendar>("/api/v1/market/calendar");
}

/** Daily bars of one symbol over a range such as "6mo". */
export function getHistory(symbol: string, range: string): Promise<PriceHistory> {
  return apiRequest<PriceHistory>(`/api/v1/market/history/${encodeURIComponent(symbol)}?range=${encodeURIComponent(range)}`);
}

/** Quotes of several symbols, keyed by symbol; each symbol is encoded on its own. */
export function getQuotes(symbols: readonly string[]): Promise<QuoteMap> {
  return apiRequest<QuoteMap>(`/api/v1/market/quotes?symbols=${symbols.map(encodeURIComponent).join(",")}`);
}

/** The screener's presets: id → description, in button order. */
export function getScreenerPresets(): Promise<ScreenerPresets> {
  return apiRequest<ScreenerPresets>("/api/v1/screener/presets");
}

/** The stocks a preset picks, at most `limit` of them. */
export function screenStocks(preset: string, limit = 20): Promise<ScreenerAnswer> {
  return apiRequest<ScreenerAnswer>(`/api/v1/screener?preset=${encodeURIComponent(preset)}&limit=${limit}`);
}
