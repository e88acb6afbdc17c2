// The user's stored watchlists.
import { apiRequest } from "./ServiceClient";
import type { NewWatchlist, Watchlist } from "./types/Watchlist";

export function listWatchlists(): Promise<Watchlist[]> {
  return apiRequest<Watchlist[]>("/api/v1/watchlists");
}

export function createWatchlist(list: NewWatchlist): Promise<Watchlist> {
  return apiRequest<Watchlist>("/api/v1/watchlists", { method: "POST", body: list });
}

export function deleteWatchlist(id: Watchlist["id"]): Promise<void> {
  return apiRequest<void>(`/api/v1/watchlists/${encodeURIComponent(String(id))}`, { method: "DELETE" });
}
