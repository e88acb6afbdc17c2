import type { DesktopNotificationKind } from "../../client/desktop";

/** What the watch reads each round; a part whose load failed is undefined. */
export interface WatchSnapshot {
  approvals?: readonly (string | number)[];
  killSwitch?: boolean;
  globalHalt?: boolean;
  strategies?: readonly { id: string | number; name: string; status: string }[];
}

export interface WatchNotice {
  kind: DesktopNotificationKind;
  text: string;
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/**
 * The notices for what changed between two rounds: trades newly waiting for an OK (counted
 * together), the kill switch or the global halt engaging, strategies that stopped running.
 * A part unknown in either round says nothing, so a failed load never reads as a change.
 */
export function watchNotices(before: WatchSnapshot, now: WatchSnapshot): WatchNotice[] {
  const notices: WatchNotice[] = [];

  if (before.approvals && now.approvals) {
    const known = new Set(before.approvals.map(String));
    if (now.approvals.some((id) => !known.has(String(id)))) {
      const n = now.approvals.length;
      notices.push({ kind: "approvals", text: `${n} ${plural(n, "trade waits", "trades wait")} for your OK` });
    }
  }

  const engaged = (was?: boolean, is?: boolean) => was === false && is === true;
  if (engaged(before.killSwitch, now.killSwitch)) {
    notices.push({ kind: "kill_switch", text: "The kill switch is on: no new buy orders go out." });
  } else if (engaged(before.globalHalt, now.globalHalt)) {
    notices.push({ kind: "kill_switch", text: "The operators halted trading: no new buy orders go out." });
  }

  if (before.strategies && now.strategies) {
    const wasActive = new Set(before.strategies.filter((s) => s.status === "active").map((s) => String(s.id)));
    const stopped = now.strategies.filter((s) => s.status !== "active" && wasActive.has(String(s.id)));
    if (stopped.length === 1) {
      notices.push({ kind: "strategy_paused", text: `"${stopped[0]!.name}" stopped trading (${stopped[0]!.status}).` });
    } else if (stopped.length > 1) {
      notices.push({
        kind: "strategy_paused",
        text: `${stopped.length} strategies stopped trading: ${stopped.map((s) => s.name).join(", ")}.`,
      });
    }
  }
  return notices;
}

/** Keeps the parts of `before` that `now` could not read, so one failed load skips no change. */
export function mergeSnapshot(before: WatchSnapshot, now: WatchSnapshot): WatchSnapshot {
  return {
    approvals: now.approvals ?? before.approvals,
    killSwitch: now.killSwitch ?? before.killSwitch,
    globalHalt: now.globalHalt ?? before.globalHalt,
    strategies: now.strategies ?? before.strategies,
  };
}
