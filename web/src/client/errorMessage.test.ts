import { describe, expect, it } from "vitest";
import { ApiError, ServiceUnreachable } from "./ApiError";
import { errorMessage, fieldErrors } from "./errorMessage";

const coded = (detail: Record<string, unknown>) => new ApiError(400, detail);

describe("errorMessage", () => {
  it.each([
    ["trading_not_authorized", {}, "Authorize the bot on this broker first (My brokers > Let the bot trade)."],
    ["live_trading_disabled", {}, "Real-money trading is switched off on this server."],
    ["connection_unavailable", {}, "That broker connection is not available. Reconnect it."],
    ["confirmation_mismatch", { type_exactly: "AUTHORIZE ALPACA" }, "Type exactly: AUTHORIZE ALPACA"],
    ["access_required", {}, "This area is protected by Cloudflare Access. Sign in through your Access login first."],
    ["access_denied", {}, "Cloudflare Access did not approve this request."],
    ["turnstile_required", {}, "Please complete the human check and try again."],
    ["turnstile_failed", {}, "Please complete the human check and try again."],
    ["turnstile_unavailable", {}, "The human check is temporarily unavailable. Try again in a moment."],
    ["upgrade_required", { feature: "live_trading" }, "This needs a higher plan (live trading). See Subscription."],
    ["upgrade_required", { feature: "a_b_c" }, "This needs a higher plan (a b c). See Subscription."],
    ["upgrade_required", {}, "This needs a higher plan (feature). See Subscription."],
    [
      "not_ready_for_live",
      { failed: ["Backtest is stale", "No broker"], can_override: true },
      "Not ready for real money. Still failing: Backtest is stale; No broker",
    ],
    ["not_ready_for_live", {}, "Not ready for real money. Still failing: "],
    ["no_data", {}, "No usable price data for those symbols."],
    ["limit_reached", { limit: 3 }, "You've reached your plan's limit."],
    ["backtest_required", {}, "Run a fresh backtest for this version first."],
    ["backtest_failed", { reasons: ["Sharpe below 0.5"] }, "The backtest did not pass the safety gate: Sharpe below 0.5"],
    ["backtest_failed", { reasons: [] }, "The backtest did not pass the safety gate: "],
    ["kill_switch_engaged", {}, "The kill switch is on. Release it first."],
  ])("words %s %j", (code, extra, expected) => {
    expect(errorMessage(coded({ error: code, ...extra }))).toBe(expected);
  });

  it.each([
    ["validation messages joined", [{ msg: "too short" }, { loc: ["x"] }, { msg: "" }, { msg: "bad email" }], "too short; bad email"],
    ["whole sentences joined by a blank", [{ msg: "Must be more than 0." }, { msg: "Must be a time." }, { msg: "x" }], "Must be more than 0. Must be a time. x"],
    ["a validation list without messages", [{ loc: ["body"] }, { msg: "" }], "Invalid input"],
    ["an empty validation list", [], "Invalid input"],
    ["the service's own text", "Strategy name taken", "Strategy name taken"],
    ["an unknown code as compact JSON", { error: "mfa_required", hint: "code" }, '{"error":"mfa_required","hint":"code"}'],
    ["a non-JSON failure body", {}, "{}"],
  ])("gives %s", (_, detail, expected) => {
    expect(errorMessage(new ApiError(422, detail))).toBe(expected);
  });

  it.each([
    ["a cancelled step-up", new Error("Cancelled"), "Cancelled"],
    [
      "an unreachable service",
      new ServiceUnreachable(new TypeError("Failed to fetch")),
      "Cannot reach the trading service. Check your connection and try again.",
    ],
    ["an error without a message", new Error(""), "Something went wrong"],
    ["a thrown text", "boom", "Something went wrong"],
    ["nothing at all", undefined, "Something went wrong"],
  ])("words %s", (_, error, expected) => {
    expect(errorMessage(error)).toBe(expected);
  });

  it.each([
    [
      "each message under the field it names, two for one field joined",
      [
        { loc: ["body", "max_open_positions"], msg: "Max open positions must be more than 0." },
        { loc: ["body", "window_end"], msg: "Too early." },
        { loc: ["body", "window_end"], msg: "Not a time." },
      ],
      { max_open_positions: "Max open positions must be more than 0.", window_end: "Too early. Not a time." },
    ],
    ["items without a field or a message", [{ loc: [], msg: "x" }, { loc: ["body", "a"] }, { msg: "y" }, "z"], {}],
    ["a text detail", "Incorrect password.", {}],
  ])("fieldErrors: %s", (_, detail, expected) => {
    expect(fieldErrors(new ApiError(422, detail))).toEqual(expected);
  });
});
