import { describe, expect, it } from "vitest";
import { mergeSnapshot, watchNotices } from "./desktopWatch";
import type { WatchSnapshot } from "./desktopWatch";

const calm: WatchSnapshot = {
  approvals: [],
  killSwitch: false,
  globalHalt: false,
  strategies: [
    { id: 1, name: "Momentum", status: "active" },
    { id: 2, name: "Dip buyer", status: "active" },
    { id: 3, name: "Idle", status: "paused" },
  ],
};

describe("watchNotices", () => {
  it.each<[string, WatchSnapshot, WatchSnapshot, string[]]>([
    ["nothing changed", calm, calm, []],
    ["one new request", calm, { ...calm, approvals: ["a"] }, ["approvals: 1 trade waits for your OK"]],
    // Coalesced: one notice counting every waiting request, old and new.
    ["new requests beside an old one", { ...calm, approvals: ["a"] }, { ...calm, approvals: ["a", "b", 7] }, ["approvals: 3 trades wait for your OK"]],
    ["answered requests only go away", { ...calm, approvals: ["a", "b"] }, { ...calm, approvals: ["b"] }, []],
    ["the same ids, numbers or texts", { ...calm, approvals: [7] }, { ...calm, approvals: ["7"] }, []],
    ["kill switch engages", calm, { ...calm, killSwitch: true }, ["kill_switch: The kill switch is on: no new buy orders go out."]],
    ["kill switch released", { ...calm, killSwitch: true }, calm, []],
    ["global halt engages", calm, { ...calm, globalHalt: true }, ["kill_switch: The operators halted trading: no new buy orders go out."]],
    [
      "both at once make one notice",
      calm,
      { ...calm, killSwitch: true, globalHalt: true },
      ["kill_switch: The kill switch is on: no new buy orders go out."],
    ],
    [
      "a strategy pauses",
      calm,
      { ...calm, strategies: [{ id: 1, name: "Momentum", status: "paused" }, calm.strategies![1]!, calm.strategies![2]!] },
      ['strategy_paused: "Momentum" stopped trading (paused).'],
    ],
    [
      "two stop together; a deleted one says nothing",
      calm,
      { ...calm, strategies: [{ id: 1, name: "Momentum", status: "paused" }, { id: 3, name: "Idle", status: "paused" }, { id: 2, name: "Dip buyer", status: "error" }] },
      ["strategy_paused: 2 strategies stopped trading: Momentum, Dip buyer."],
    ],
    ["a failed read is no change", calm, { approvals: undefined, killSwitch: undefined, globalHalt: undefined, strategies: undefined }, []],
  ])("%s", (_name, before, now, expected) => {
    expect(watchNotices(before, now).map((n) => `${n.kind}: ${n.text}`)).toEqual(expected);
  });

  it("keeps what a failed read missed, so the next round still sees the change", () => {
    const missed = mergeSnapshot(calm, { approvals: ["a"], killSwitch: undefined });
    expect(missed.killSwitch).toBe(false);
    expect(watchNotices(missed, { ...missed, killSwitch: true }).map((n) => n.kind)).toEqual(["kill_switch"]);
  });
});
