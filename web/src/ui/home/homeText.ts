// The words of the Home dashboard, apart from the view so each rule can be checked alone.
import type { AnalysisReport } from "../../client/types/AnalysisReport";
import type { EngineSummary } from "../../client/types/Engine";
import type { Watchlist } from "../../client/types/Watchlist";

export const DEFAULT_TICKERS = ["AAPL", "MSFT", "NVDA", "JPM"];
export const MAX_SIGNALS = 6;

/** "Good morning" before noon, "Good afternoon" until six, then "Good evening". */
export function greetingFor(hour: number): string {
  if (hour < 12) return "Good morning";
  if (hour < 18) return "Good afternoon";
  return "Good evening";
}

/** The first name an address suggests: the local part up to ".", "_" or "-", capitalised. */
export function nameFromEmail(email: string): string {
  const local = email.split("@")[0] ?? "";
  const first = local.split(/[._-]/)[0] ?? "";
  return first.charAt(0).toUpperCase() + first.slice(1);
}

/** The watchlists' tickers in order without repeats, at most six; the four defaults when there are none. */
export function signalTickers(lists: readonly Watchlist[]): string[] {
  const seen = new Set<string>();
  for (const list of lists)
    for (const symbol of list.symbols) {
      if (seen.size >= MAX_SIGNALS) break;
      seen.add(symbol);
    }
  return seen.size > 0 ? [...seen] : [...DEFAULT_TICKERS];
}

/** A data feed in trouble or the global halt: some figures may be late. */
export function feedTrouble(engine: EngineSummary): boolean {
  if (engine.global_halt === true) return true;
  return Object.values(engine.providers ?? {}).some((p) => p.status !== "ok" && p.status !== "unknown");
}

/** The one-line verdict of an analysis and its colour class. */
export function verdict(report: AnalysisReport | "failed" | undefined): { text: string; cls: string } {
  if (report === undefined) return { text: "Thinking...", cls: "" };
  if (report === "failed" || !report.ok) return { text: (report !== "failed" && report.note) || "No data", cls: "" };
  const core = report.core;
  if (!core) return { text: "Not enough history to judge", cls: "" };
  if (core.entry) return { text: "Buy signal: every check passed", cls: "up" };
  if (core.exit) return { text: "Stay out: the trend has turned", cls: "down" };
  const passed = core.layers.filter((l) => l.passed).length;
  const failing = core.layers.find((l) => !l.passed);
  const missing = failing ? `, still missing: ${failing.layer.toLowerCase()}` : "";
  return { text: `Waiting: ${String(passed)} of ${String(core.layers.length)} checks pass${missing}`, cls: "" };
}
