import { useCallback } from "preact/hooks";
import type { Me } from "../../client/types/Me";
import { StepUpDialog } from "../auth/StepUpDialog";
import { IndexStrip } from "./IndexStrip";
import { MarketStatus } from "./MarketStatus";
import { ModeBadge } from "./ModeBadge";
import { Sidebar } from "./Sidebar";
import { TabView } from "./TabView";
import type { FrameActions } from "./TabView";
import { findTab, isOperatorTab, navigation } from "./tabs";
import type { TabId } from "./tabs";
import type { Theme } from "./theme";

export interface SignedInFrameProps {
  me: Me;
  tab: TabId;
  onSelect: (tab: TabId) => void;
  ticker: string;
  setTicker: (symbol: string) => void;
  theme: Theme;
  onToggleTheme: () => void;
  onSignOut: () => void;
  reloadMe: () => void;
}

export function SignedInFrame(props: SignedInFrameProps) {
  const { me, tab, onSelect, setTicker } = props;
  const open = useCallback(
    (symbol: string) => {
      setTicker(symbol);
      onSelect("quant");
    },
    [setTicker, onSelect],
  );
  const groups = navigation(me.is_admin === true);
  const info = findTab(groups, tab);
  const actions: FrameActions = {
    me,
    go: onSelect,
    open,
    reloadMe: props.reloadMe,
    ticker: props.ticker,
    setTicker,
  };
  const showView = !isOperatorTab(tab) || me.is_admin === true;
  return (
    <div class="shell">
      <StepUpDialog googleOnly={me.google_only === true} />
      <Sidebar
        me={me}
        groups={groups}
        tab={tab}
        onSelect={onSelect}
        theme={props.theme}
        onToggleTheme={props.onToggleTheme}
        onSignOut={props.onSignOut}
      />
      <main class="main">
        <div class="topbar">
          <IndexStrip />
          <MarketStatus me={me} />
          <ModeBadge me={me} />
        </div>
        {tab !== "dashboard" && (
          <header class="pagehead">
            <h1>{info?.label ?? ""}</h1>
            {info?.subtitle && <p class="sub">{info.subtitle}</p>}
          </header>
        )}
        {/* Keyed by tab: every tab change builds the view afresh, re-selecting the same tab does not. */}
        <div class="fade" key={tab}>
          {showView && <TabView tab={tab} label={info?.label ?? ""} actions={actions} />}
        </div>
      </main>
    </div>
  );
}
