import { beforeEach, describe, expect, it } from "vitest";
import { savedNotificationPrefs, storeNotificationPrefs } from "./notificationPrefs";

beforeEach(() => localStorage.clear());

describe("notification switches on this device", () => {
  it.each([
    ["nothing stored", null, { approvals: true, kill_switch: true, strategy_paused: true }],
    ["garbled", "{not json", { approvals: true, kill_switch: true, strategy_paused: true }],
    ["one switched off", '{"approvals":false}', { approvals: false, kill_switch: true, strategy_paused: true }],
    ["only false switches off", '{"approvals":0,"kill_switch":"no"}', { approvals: true, kill_switch: true, strategy_paused: true }],
  ])("%s", (_case, stored, expected) => {
    if (stored !== null) localStorage.setItem("corv_notify", stored);
    expect(savedNotificationPrefs()).toEqual(expected);
  });

  it("reads back what it stored", () => {
    storeNotificationPrefs({ approvals: true, kill_switch: false, strategy_paused: false });
    expect(savedNotificationPrefs()).toEqual({ approvals: true, kill_switch: false, strategy_paused: false });
  });
});
