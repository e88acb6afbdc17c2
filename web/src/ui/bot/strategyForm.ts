// The new-strategy form's rules and the texts the strategies view builds from answers.
import { ApiError } from "../../client/ApiError";
import type { RunOnceAnswer, RunOnceResult, Strategy, StrategyConnection, StrategyDraft, StrategyKinds } from "../../client/types/Strategy";

export interface StrategyForm {
  kind: string;
  name: string;
  symbols: string;
  allocation: string;
  bet: string;
  approval: "ask" | "auto";
  /** The chosen connection's id as text; null until the user or the first answer chose one. */
  connection: string | null;
  parkIdle: boolean;
  marketFilter: boolean;
}

export const INITIAL_FORM: StrategyForm = {
  kind: "selmora_core",
  name: "",
  symbols: "AAPL, MSFT, NVDA, JPM, COST",
  allocation: "20",
  bet: "1",
  approval: "ask",
  connection: null,
  parkIdle: true,
  marketFilter: false,
};

export const BET_SIZES = [
  { value: "0.5", label: "Small: risk 0.5% of the account" },
  { value: "1", label: "Medium: risk 1% (default)" },
  { value: "2", label: "Large: risk 2% (bigger wins and bigger drops)" },
  { value: "3", label: "Maximum: risk 3% (aggressive)" },
] as const;

export const PERMISSIONS = [
  { value: "ask", label: "Ask me before every trade (recommended)" },
  { value: "auto", label: "Trade automatically" },
] as const;

/** A list typed as one text: split at runs of blanks and commas, empty pieces dropped. */
export function splitList(text: string): string[] {
  return text.split(/[\s,]+/).filter((piece) => piece !== "");
}

/** The connections a strategy can trade on. */
export function usableConnections(all: readonly StrategyConnection[] | undefined): StrategyConnection[] {
  return (all ?? []).filter((c) => c.status === "active" && c.can_trade === true);
}

/** The chosen connection's id as text: the user's choice, else the first real-money one, else the first. */
export function chosenConnection(choice: string | null, usable: readonly StrategyConnection[]): string {
  if (choice !== null) return choice;
  const first = usable.find((c) => c.real_money) ?? usable[0];
  return first ? String(first.id) : "";
}

export function connectionChoices(usable: readonly StrategyConnection[]): { value: string; label: string }[] {
  if (usable.length === 0) return [{ value: "", label: "Connect a broker first" }];
  return usable.map((c) => ({
    value: String(c.id),
    label: `${c.label} (${c.real_money ? "real money" : "broker practice account"})`,
  }));
}

/** The body of POST /strategies for the form as it stands. */
export function draftBody(form: StrategyForm, kinds: StrategyKinds | undefined, usable: readonly StrategyConnection[]): StrategyDraft {
  const kind = kinds?.kinds[form.kind];
  const selected = chosenConnection(form.connection, usable);
  const connection = usable.find((c) => String(c.id) === selected);
  return {
    name: form.name === "" ? (kind?.title ?? form.kind) : form.name,
    kind: form.kind,
    symbols: splitList(form.symbols),
    params: kind?.daily
      ? {
          risk_per_trade_pct: Number(form.bet),
          park_idle: form.parkIdle ? 1 : 0,
          market_filter: form.marketFilter ? 1 : 0,
        }
      : {},
    allocation_pct: Number(form.allocation),
    connection_id: connection ? connection.id : null,
    approval: form.approval,
  };
}

/** What an evaluate-now answer says, one text per result; a session already evaluated says so first. */
export function runOnceMessage(results: readonly RunOnceResult[], answer?: Omit<RunOnceAnswer, "results">): string {
  const lines = resultLines(results);
  if (answer?.repeated !== true) return lines;
  const when = answer.session !== undefined && answer.session !== "" ? ` (${answer.session})` : "";
  return `Already evaluated for this session${when}; nothing new was recorded. ${lines}`;
}

function resultLines(results: readonly RunOnceResult[]): string {
  if (results.length === 0) return "Evaluated. No new orders.";
  return results
    .map((r) => {
      if (r.skipped) return `skipped: ${r.skipped.replaceAll("_", " ")}`;
      if (r.note) return r.note;
      if (r.error) return r.error;
      const why = r.reason ? `, ${r.reason}` : "";
      return `${r.symbol ?? ""}: ${r.action ?? ""} (${r.state ?? ""}${why})`;
    })
    .join(" · ");
}

/** The account a strategy runs on, as its card names it. */
export function connectionName(strategy: Strategy, usable: readonly StrategyConnection[]): string {
  if (strategy.connection_id === null || strategy.connection_id === undefined) return "practice account";
  return usable.find((c) => String(c.id) === String(strategy.connection_id))?.label ?? "a broker connection";
}

/** The failing checks of a Start the service would let through on the user's word; null for any other failure. */
export function overridable(error: unknown): string[] | null {
  if (!(error instanceof ApiError)) return null;
  const detail = error.detail as { error?: unknown; can_override?: unknown; failed?: unknown } | null;
  if (!detail || typeof detail !== "object" || detail.error !== "not_ready_for_live" || detail.can_override !== true)
    return null;
  return Array.isArray(detail.failed) ? detail.failed.map(String) : [];
}

/** The question asked before starting a strategy that has not passed its readiness checks. */
export function overrideQuestion(failed: readonly string[]): string {
  return [
    "This strategy hasn't earned real money yet. It is still failing:",
    "",
    ...(failed.length === 0 ? ["- "] : failed.map((item) => `- ${item}`)),
    "",
    "If you start it anyway it will place REAL orders with REAL money through your broker. Losses are possible and nothing here guarantees a profit. Your risk limits and the kill switch still apply.",
    "",
    "Start it with real money anyway?",
  ].join("\n");
}

export const DECLINED_OVERRIDE = "Not started. It keeps building its practice track record until it passes on its own.";

export function startedMessage(strategy: Strategy | undefined): string {
  return strategy?.connection_id !== null && strategy?.connection_id !== undefined
    ? "Strategy is live on your broker. It checks completed daily bars once per trading day, and the risk engine reviews every order."
    : "Strategy is running on the practice account. It checks completed daily bars once per trading day.";
}
