import { useState } from "preact/hooks";
import { useFrame } from "../frame/useFrame";
import { RiskLimitsPanel } from "../bot/RiskLimitsPanel";
import { TabStrip, tabPanelProps } from "../widgets/TabStrip";
import type { TabItem } from "../widgets/TabStrip";
import { AccountSummary } from "./AccountSummary";
import { NotificationSettings } from "./NotificationSettings";
import { SecurityCenter } from "./SecurityCenter";
import { TelegramLinkPanel } from "./TelegramLinkPanel";

type SubTab = "risk" | "telegram" | "security" | "account";

const SUB_TABS: ReadonlyArray<TabItem<SubTab>> = [
  { id: "risk", text: "Risk limits and kill switch" },
  { id: "telegram", text: "Telegram approvals" },
  { id: "security", text: "Security" },
  { id: "account", text: "Account and plan" },
];

const RISK_NOTE =
  "These limits are enforced by an independent risk engine on the server. Strategies can only propose orders; the risk engine approves or rejects each one, and no strategy can change these settings.";

/** The account's protective settings behind four sub-tabs; only the selected one exists. */
export function SettingsView() {
  const { me, reloadMe } = useFrame();
  const [selected, setSelected] = useState<SubTab>("risk");
  return (
    <div class="stack">
      <TabStrip tabs={SUB_TABS} selected={selected} onSelect={setSelected} label="Settings" idPrefix="settings" />
      {/* Keyed: switching back to a sub-tab shows it afresh, so its panel loads again. */}
      <div class="stack" {...tabPanelProps("settings", selected)} key={selected}>
        {selected === "risk" && (
          <>
            <div class="alert info">{RISK_NOTE}</div>
            <RiskLimitsPanel />
          </>
        )}
        {selected === "telegram" && <TelegramLinkPanel />}
        {selected === "security" && <SecurityCenter me={me} reload={reloadMe} />}
        {selected === "account" && (
          <>
            <AccountSummary me={me} />
            <NotificationSettings />
          </>
        )}
      </div>
    </div>
  );
}
