import { useEffect, useRef } from "preact/hooks";
import { listApprovals, listStrategies } from "../../client/bot";
import { hasDesktopChannel, notifyDesktop, SHOW_VIEW_EVENT } from "../../client/desktop";
import { getEngineSummary } from "../../client/engine";
import { getRiskSettings } from "../../client/risk";
import { mergeSnapshot, watchNotices } from "./desktopWatch";
import type { WatchSnapshot } from "./desktopWatch";
import { savedNotificationPrefs } from "./notificationPrefs";

/** How often the desktop program's watch reads the bot's state. */
export const WATCH_EVERY_MS = 30_000;

/** The tabs a clicked notification may show. */
const NOTIFIED_TABS = ["sim", "settings"] as const;
type NotifiedTab = (typeof NOTIFIED_TABS)[number];

const settled = <T, R>(promise: Promise<T>, pick: (value: T) => R): Promise<R | undefined> =>
  promise.then(pick, () => undefined);

async function readSnapshot(): Promise<WatchSnapshot> {
  const [approvals, killSwitch, globalHalt, strategies] = await Promise.all([
    settled(listApprovals(), (list) => (Array.isArray(list) ? list.map((a) => a.id) : undefined)),
    settled(getRiskSettings(), (risk) => risk.kill_switch === true),
    settled(getEngineSummary(), (engine) => engine.global_halt === true),
    settled(listStrategies(), (list) =>
      Array.isArray(list) ? list.map((s) => ({ id: s.id, name: s.name, status: s.status })) : undefined,
    ),
  ]);
  return { approvals, killSwitch, globalHalt, strategies };
}

/**
 * Inside the desktop program only: reads the bot's state while signed in and tells the program
 * when something needs the user (it decides whether the window's focus makes that moot), and
 * shows the tab a clicked notification names. The first round only learns the state.
 */
export function useDesktopWatch(go: (tab: NotifiedTab) => void): void {
  const goRef = useRef(go);
  goRef.current = go;

  useEffect(() => {
    if (!hasDesktopChannel()) return;
    let gone = false;
    let known: WatchSnapshot | null = null;
    let reading = false;
    const round = async () => {
      if (reading) return;
      reading = true;
      try {
        const now = await readSnapshot();
        if (gone) return;
        if (known) {
          const prefs = savedNotificationPrefs();
          for (const notice of watchNotices(known, now)) {
            if (prefs[notice.kind]) void notifyDesktop(notice.kind, notice.text);
          }
        }
        known = known ? mergeSnapshot(known, now) : now;
      } finally {
        reading = false;
      }
    };
    void round();
    const timer = setInterval(() => void round(), WATCH_EVERY_MS);
    const show = (event: Event) => {
      const tab = (event as CustomEvent<unknown>).detail;
      if (NOTIFIED_TABS.includes(tab as NotifiedTab)) goRef.current(tab as NotifiedTab);
    };
    window.addEventListener(SHOW_VIEW_EVENT, show);
    return () => {
      gone = true;
      clearInterval(timer);
      window.removeEventListener(SHOW_VIEW_EVENT, show);
    };
  }, []);
}
