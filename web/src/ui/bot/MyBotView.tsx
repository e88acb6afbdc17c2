import { useState } from "preact/hooks";
import { TabStrip, tabPanelProps } from "../widgets/TabStrip";
import { ApprovalsPanel } from "./ApprovalsPanel";
import { DecisionLog } from "./DecisionLog";
import { StrategiesView } from "./StrategiesView";

type SubTab = "strategies" | "decisions";

const TABS = [
  { id: "strategies", text: "Autonomous strategies" },
  { id: "decisions", text: "Decision log" },
] as const;

/** My bot: the strategies with the trades waiting for an OK, and the decision log. A sub-tab left is discarded. */
export function MyBotView() {
  const [tab, setTab] = useState<SubTab>("strategies");
  // Counts the evaluations run from the strategies: each may have put trades up for approval.
  const [evaluations, setEvaluations] = useState(0);
  return (
    <div class="stack">
      <div class="alert info">
        Every strategy trades through a broker account you connected. Every order passes the independent risk engine
        and is written to the decision log.
      </div>
      <TabStrip tabs={TABS} selected={tab} onSelect={setTab} label="My bot" idPrefix="mybot" />
      <div class="stack" {...tabPanelProps("mybot", tab)}>
        {tab === "strategies" ? (
          <>
            <ApprovalsPanel reloadKey={evaluations} />
            <StrategiesView onEvaluated={() => setEvaluations((n) => n + 1)} />
          </>
        ) : (
          <DecisionLog />
        )}
      </div>
    </div>
  );
}
