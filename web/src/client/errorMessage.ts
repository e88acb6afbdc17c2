import { ApiError } from "./ApiError";

type Detail = Record<string, unknown>;

function textList(value: unknown): string {
  return Array.isArray(value) ? value.map((item) => String(item)).join("; ") : "";
}

// The service's error codes in the order they are tested; the first match wins.
const CODES: ReadonlyArray<readonly [codes: readonly string[], word: (detail: Detail) => string]> = [
  [["trading_not_authorized"], () => "Authorize the bot on this broker first (My brokers > Let the bot trade)."],
  [["live_trading_disabled"], () => "Real-money trading is switched off on this server."],
  [["connection_unavailable"], () => "That broker connection is not available. Reconnect it."],
  [["confirmation_mismatch"], (d) => `Type exactly: ${String(d.type_exactly ?? "")}`],
  [["access_required"], () => "This area is protected by Cloudflare Access. Sign in through your Access login first."],
  [["access_denied"], () => "Cloudflare Access did not approve this request."],
  [["turnstile_required", "turnstile_failed"], () => "Please complete the human check and try again."],
  [["turnstile_unavailable"], () => "The human check is temporarily unavailable. Try again in a moment."],
  [
    ["upgrade_required"],
    (d) => {
      const feature = typeof d.feature === "string" ? d.feature : "feature";
      return `This needs a higher plan (${feature.replaceAll("_", " ")}). See Subscription.`;
    },
  ],
  [["not_ready_for_live"], (d) => `Not ready for real money. Still failing: ${textList(d.failed)}`],
  [["no_data"], () => "No usable price data for those symbols."],
  [["limit_reached"], () => "You've reached your plan's limit."],
  [["backtest_required"], () => "Run a fresh backtest for this version first."],
  [["backtest_failed"], (d) => `The backtest did not pass the safety gate: ${textList(d.reasons)}`],
  [["kill_switch_engaged"], () => "The kill switch is on. Release it first."],
];

/**
 * Validation messages in one line: "; " between them, except after one that already ends a
 * sentence, which a blank follows ("Must be more than 0. Must be a time.", not "0.; Must").
 */
export function joinMessages(messages: readonly string[]): string {
  return messages.reduce((line, msg, i) => (i === 0 ? msg : `${line}${/[.!?]$/.test(line) ? " " : "; "}${msg}`), "");
}

function isRecord(value: unknown): value is Detail {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The one sentence a view shows for a failure: the wording of a known service code,
 * the validation messages of a list, the service's own text, otherwise the error's
 * message ("Cancelled", the unreachable service's sentence, compact JSON of an unknown detail),
 * and "Something went wrong" for anything that is not an error at all.
 */
export function errorMessage(error: unknown): string {
  if (error instanceof ApiError) {
    const detail = error.detail;
    if (isRecord(detail) && typeof detail.error === "string") {
      const code = detail.error;
      const row = CODES.find(([codes]) => codes.includes(code));
      if (row) return row[1](detail);
    }
    if (Array.isArray(detail)) {
      const messages = detail
        .map((item) => (isRecord(item) && item.msg != null ? String(item.msg) : ""))
        .filter((msg) => msg !== "");
      return messages.length > 0 ? joinMessages(messages) : "Invalid input";
    }
    if (typeof detail === "string" && detail !== "") return detail;
  }
  // An empty sentence would leave an empty alert.
  if (error instanceof Error && error.message !== "") return error.message;
  return "Something went wrong";
}

/**
 * The validation messages of a refusal by the field they name (the last part of each
 * item's `loc`), so a form can mark those fields; empty for any other failure. A field
 * named twice keeps both messages, joined as `errorMessage` joins them.
 */
export function fieldErrors(error: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!(error instanceof ApiError) || !Array.isArray(error.detail)) return out;
  for (const item of error.detail) {
    if (!isRecord(item) || item.msg == null || String(item.msg) === "" || !Array.isArray(item.loc)) continue;
    const field = item.loc.at(-1);
    if (typeof field !== "string") continue;
    const msg = String(item.msg);
    out[field] = out[field] ? joinMessages([out[field], msg]) : msg;
  }
  return out;
}
