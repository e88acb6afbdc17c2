import { describe, expect, it } from "vitest";
import { ApiError } from "../../client/ApiError";
import type { Strategy, StrategyConnection, StrategyKinds } from "../../client/types/Strategy";
import { INITIAL_FORM, chosenConnection, connectionChoices, connectionName, draftBody, overridable, overrideQuestion, runOnceMessage } from "./strategyForm";

const kinds: StrategyKinds = {
  warning: "w",
  kinds: {
    selmora_core: { title: "Selmora Core", daily: true, description: "layers" },
    rotation: { title: "Sector rotation", daily: false, description: "weekly" },
  },
};
const practice: StrategyConnection = { id: "paper", label: "Practice", status: "active", can_trade: true, real_money: false };
const live: StrategyConnection = { id: 7, label: "Broker", status: "active", can_trade: true, real_money: true };

describe("draftBody", () => {
  it.each([
    ["an empty name sends the kind's title", {}, { name: "Selmora Core" }],
    [
      "symbols split at runs of blanks and commas, as typed",
      { symbols: " aapl,, msft  ,\tNVDA ," },
      { symbols: ["aapl", "msft", "NVDA"] },
    ],
    [
      "a daily kind sends its bet size and switches",
      { bet: "0.5", parkIdle: false, marketFilter: true },
      { params: { risk_per_trade_pct: 0.5, park_idle: 0, market_filter: 1 } },
    ],
    ["any other kind sends no params", { kind: "rotation", bet: "3" }, { params: {}, name: "Sector rotation", kind: "rotation" }],
    ["the chosen connection's own id", { connection: "7" }, { connection_id: 7 }],
    ["allocation as a number", { allocation: "35", approval: "auto" as const }, { allocation_pct: 35, approval: "auto" }],
  ])("%s", (_name, change, expected) => {
    expect(draftBody({ ...INITIAL_FORM, ...change }, kinds, [practice, live])).toMatchObject(expected);
  });

  it("sends null for the connection when none is usable", () => {
    expect(draftBody(INITIAL_FORM, kinds, []).connection_id).toBeNull();
  });
});

describe("connections", () => {
  it("chooses the first real-money connection, else the first, and keeps a choice made", () => {
    expect(chosenConnection(null, [practice, live])).toBe("7");
    expect(chosenConnection(null, [practice])).toBe("paper");
    expect(chosenConnection("paper", [practice, live])).toBe("paper");
    expect(chosenConnection(null, [])).toBe("");
  });

  it("offers one choice per usable connection, or tells to connect one", () => {
    expect(connectionChoices([practice, live]).map((c) => c.label)).toEqual([
      "Practice (broker practice account)",
      "Broker (real money)",
    ]);
    expect(connectionChoices([])).toEqual([{ value: "", label: "Connect a broker first" }]);
  });

  it.each([
    [null, "practice account"],
    [7, "Broker"],
    [8, "a broker connection"],
  ])("a strategy on %s runs on %s", (connection_id, name) => {
    expect(connectionName({ connection_id } as Strategy, [practice, live])).toBe(name);
  });
});

describe("runOnceMessage", () => {
  it.each([
    [[], "Evaluated. No new orders."],
    [[{ skipped: "kill_switch_on_for_buys" }], "skipped: kill switch on for buys"],
    [[{ note: "Market closed", error: "x" }, { error: "No data" }], "Market closed · No data"],
    [
      [{ symbol: "AAPL", action: "enter", state: "pending" }, { symbol: "MSFT", action: "skip", state: "none", reason: "max_exposure" }],
      "AAPL: enter (pending) · MSFT: skip (none, max_exposure)",
    ],
  ])("%j", (results, text) => {
    expect(runOnceMessage(results)).toBe(text);
  });

  it("says when the session was already evaluated", () => {
    const lines = [{ symbol: "AAPL", action: "enter", state: "expired" }];
    expect(runOnceMessage(lines, { repeated: true, session: "2026-12-11" })).toBe(
      "Already evaluated for this session (2026-12-11); nothing new was recorded. AAPL: enter (expired)",
    );
    expect(runOnceMessage(lines, { repeated: false, session: "2026-12-11" })).toBe("AAPL: enter (expired)");
  });
});

describe("the override of an unproven strategy", () => {
  it.each([
    ["offered", { error: "not_ready_for_live", can_override: true, failed: ["a", "b"] }, ["a", "b"]],
    ["offered without a list", { error: "not_ready_for_live", can_override: true }, []],
    ["not offered", { error: "not_ready_for_live", can_override: false, failed: ["a"] }, null],
    ["another refusal", { error: "backtest_required", can_override: true }, null],
  ])("%s", (_name, detail, failed) => {
    expect(overridable(new ApiError(409, detail))).toEqual(failed);
  });

  it("asks with one line per failing check, and a bare dash for none", () => {
    expect(overrideQuestion(["Practice period: 12 of 20 days"]).split("\n").slice(0, 4)).toEqual([
      "This strategy hasn't earned real money yet. It is still failing:",
      "",
      "- Practice period: 12 of 20 days",
      "",
    ]);
    expect(overrideQuestion([]).split("\n")[2]).toBe("- ");
    expect(overrideQuestion([]).endsWith("\n\nStart it with real money anyway?")).toBe(true);
  });
});
