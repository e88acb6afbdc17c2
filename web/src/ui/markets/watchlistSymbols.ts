import type { Watchlist } from "../../client/types/Watchlist";

/** At most this many symbols are quoted per refresh. */
export const MAX_QUOTED = 25;

/** The symbols field split at every run of blanks and commas, empty pieces dropped, case kept. */
export function splitSymbols(text: string): string[] {
  return text.split(/[\s,]+/).filter((piece) => piece !== "");
}

/** The distinct symbols of all lists in order of first appearance, cut to the first 25. */
export function quotedSymbols(lists: readonly Watchlist[]): string[] {
  const seen = new Set<string>();
  for (const list of lists) for (const symbol of list.symbols) seen.add(symbol);
  return [...seen].slice(0, MAX_QUOTED);
}
