import type { DesktopNotificationKind } from "../../client/desktop";

const KEY = "corv_notify";

export type NotificationPrefs = Record<DesktopNotificationKind, boolean>;

export const NOTIFICATION_KINDS: readonly DesktopNotificationKind[] = ["approvals", "kill_switch", "strategy_paused"];

/** Kept on this device: every kind is on unless it was switched off here. */
export function savedNotificationPrefs(): NotificationPrefs {
  const prefs: NotificationPrefs = { approvals: true, kill_switch: true, strategy_paused: true };
  try {
    const stored: unknown = JSON.parse(window.localStorage.getItem(KEY) ?? "{}");
    if (stored && typeof stored === "object") {
      for (const kind of NOTIFICATION_KINDS) {
        if ((stored as Record<string, unknown>)[kind] === false) prefs[kind] = false;
      }
    }
  } catch {
    // Unreadable or garbled: everything stays on.
  }
  return prefs;
}

export function storeNotificationPrefs(prefs: NotificationPrefs): void {
  try {
    window.localStorage.setItem(KEY, JSON.stringify(prefs));
  } catch {
    // Storage switched off or full: the choice lasts for this page only.
  }
}
