import { useRef, useState } from "preact/hooks";
import type { Me } from "../../client/types/Me";
import { RiskLimitsPanel } from "../bot/RiskLimitsPanel";
import { AccountSummary } from "./AccountSummary";

type SubTab = "risk" | "telegram" | "security" | "account";

const SUB_TABS: ReadonlyArray<{ id: SubTab; text: string }> = [
  { id: "risk", text: "Risk limits and kill switch" },
  { id: "telegram", text: "Telegram approvals" },
  { id: "security", text: "Security" },
  { id: "account", text: "Account and plan" },
];

const RISK_NOTE =
  "These limits are enforced by an independent risk engine on the server. Strategies can only propose orders; the risk engine approves or rejects each one, and no strategy can change these settings.";

export interface SettingsViewProps {
  me: Me;
  /** Fetches the account record again; the security center uses it after a change. */
  reload: () => void;
}

/** The account's protective settings behind four sub-tabs; only the selected one exists. */
export function SettingsView({ me }: SettingsViewProps) {
  const [selected, setSelected] = useState<SubTab>("risk");
  const strip = useRef<HTMLDivElement>(null);

  // Arrow keys move along the strip, as in any tab list.
  const onKeyDown = (event: KeyboardEvent) => {
    const index = SUB_TABS.findIndex((t) => t.id === selected);
    let next = index;
    if (event.key === "ArrowRight") next = (index + 1) % SUB_TABS.length;
    else if (event.key === "ArrowLeft") next = (index - 1 + SUB_TABS.length) % SUB_TABS.length;
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = SUB_TABS.length - 1;
    else return;
    event.preventDefault();
    const target = SUB_TABS[next];
    if (!target) return;
    setSelected(target.id);
    strip.current?.querySelector<HTMLButtonElement>(`#settings-tab-${target.id}`)?.focus();
  };

  return (
    <div class="stack">
      <div class="tabs" role="tablist" aria-label="Settings" ref={strip} onKeyDown={onKeyDown}>
        {SUB_TABS.map((t) => (
          <button
            type="button"
            role="tab"
            key={t.id}
            id={`settings-tab-${t.id}`}
            aria-selected={t.id === selected}
            aria-controls="settings-panel"
            tabIndex={t.id === selected ? 0 : -1}
            class={t.id === selected ? "on" : undefined}
            onClick={() => setSelected(t.id)}
          >
            {t.text}
          </button>
        ))}
      </div>
      {/* Keyed: switching back to a sub-tab shows it afresh, so its panel loads again. */}
      <div
        class="stack"
        role="tabpanel"
        id="settings-panel"
        aria-labelledby={`settings-tab-${selected}`}
        key={selected}
      >
        {selected === "risk" && (
          <>
            <div class="alert info">{RISK_NOTE}</div>
            <RiskLimitsPanel />
          </>
        )}
        {selected === "telegram" && <p class="card empty">Telegram approvals are not available in this version yet.</p>}
        {selected === "security" && <p class="card empty">The security center is not available in this version yet.</p>}
        {selected === "account" && <AccountSummary me={me} />}
      </div>
    </div>
  );
}
