import { useState } from "preact/hooks";
import { HeadlineFeed } from "./HeadlineFeed";
import { WorldNewsPanel } from "./WorldNewsPanel";

type NewsTab = "world" | "market" | "mine";

const TABS: { id: NewsTab; label: string }[] = [
  { id: "world", label: "World finance" },
  { id: "market", label: "Market wire" },
  { id: "mine", label: "My watchlists" },
];

/** Headlines in three tabs; each tab loads afresh whenever it is shown. */
export function NewsPanel() {
  const [tab, setTab] = useState<NewsTab>("world");
  return (
    <div class="stack">
      <div class="seg" role="tablist" aria-label="News">
        {TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={t.id === tab}
            class={t.id === tab ? "on" : ""}
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      {tab === "world" ? <WorldNewsPanel /> : <HeadlineFeed key={tab} scope={tab} />}
    </div>
  );
}
