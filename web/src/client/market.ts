// Market-wide figures: index funds and the exchange calendar.
import { apiRequest } from "./ServiceClient";
import type { MarketCalendar } from "./types/MarketCalendar";
import type { QuoteMap } from "./types/Quote";

/** Quotes of the index funds, keyed by symbol. */
export function getIndices(): Promise<QuoteMap> {
  return apiRequest<QuoteMap>("/api/v1/market/indices");
}

/** Whether the US market is open now, and its next session. */
export function getCalendar(): Promise<MarketCalendar> {
  return apiRequest<MarketCalendar>("/api/v1/market/calendar");
}
