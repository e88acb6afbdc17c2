import { useState } from "preact/hooks";
import { TabStrip, tabPanelProps, type TabItem } from "../widgets/TabStrip";
import { HeadlineFeed } from "./HeadlineFeed";
import { WorldNewsPanel } from "./WorldNewsPanel";

type NewsTab = "world" | "market" | "mine";

const TABS: readonly TabItem<NewsTab>[] = [
  { id: "world", text: "World finance" },
  { id: "market", text: "Market wire" },
  { id: "mine", text: "My watchlists" },
];

/** Headlines in three tabs; each tab loads afresh whenever it is shown. */
export function NewsPanel() {
  const [tab, setTab] = useState<NewsTab>("world");
  return (
    <div class="stack">
      <TabStrip tabs={TABS} selected={tab} onSelect={setTab} label="News" idPrefix="news" look="seg" />
      <div {...tabPanelProps("news", tab)}>
        {tab === "world" ? <WorldNewsPanel /> : <HeadlineFeed key={tab} scope={tab} />}
      </div>
    </div>
  );
}
