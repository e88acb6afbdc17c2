import { useState } from "preact/hooks";
import { hasDesktopChannel } from "../../client/desktop";
import type { DesktopNotificationKind } from "../../client/desktop";
import { CheckboxRow } from "../widgets/CheckboxRow";
import { savedNotificationPrefs, storeNotificationPrefs } from "../widgets/notificationPrefs";

const SWITCHES: ReadonlyArray<{ kind: DesktopNotificationKind; text: string }> = [
  { kind: "approvals", text: "Trades wait for your OK" },
  { kind: "kill_switch", text: "The kill switch or the operators' halt stops trading" },
  { kind: "strategy_paused", text: "A strategy stops trading" },
];

/** The desktop program's notifications, one switch per kind, kept on this device. Absent in a browser. */
export function NotificationSettings() {
  const [prefs, setPrefs] = useState(savedNotificationPrefs);
  if (!hasDesktopChannel()) return null;
  const set = (kind: DesktopNotificationKind, on: boolean) => {
    const next = { ...prefs, [kind]: on };
    storeNotificationPrefs(next);
    setPrefs(next);
  };
  return (
    <section class="card stack sm" aria-labelledby="notification-settings">
      <h2 id="notification-settings">Notifications</h2>
      <p class="muted">While the window is in the background, the desktop tells you when:</p>
      {SWITCHES.map(({ kind, text }) => (
        <CheckboxRow key={kind} checked={prefs[kind]} onChange={(on) => set(kind, on)}>
          {text}
        </CheckboxRow>
      ))}
      <p class="fine">Kept on this device only.</p>
    </section>
  );
}
