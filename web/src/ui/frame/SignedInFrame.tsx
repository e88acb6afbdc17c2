import { useCallback, useMemo } from "preact/hooks";
import type { Me } from "../../client/types/Me";
import { StepUpDialog } from "../auth/StepUpDialog";
import { ComingSoon } from "./ComingSoon";
import { IndexStrip } from "./IndexStrip";
import { MarketStatus } from "./MarketStatus";
import { ModeBadge } from "./ModeBadge";
import { Sidebar } from "./Sidebar";
import { FrameContext } from "./useFrame";
import type { Frame } from "./useFrame";
import { findTab, navigation, viewOf } from "./views";
import type { TabId } from "./views";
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
  const { me, tab, onSelect, ticker, setTicker, reloadMe } = props;
  const open = useCallback(
    (symbol: string) => {
      setTicker(symbol);
      onSelect("quant");
    },
    [setTicker, onSelect],
  );
  const frame = useMemo<Frame>(
    () => ({ me, go: onSelect, open, ticker, setTicker, reloadMe }),
    [me, onSelect, open, ticker, setTicker, reloadMe],
  );
  const isAdmin = me.is_admin === true;
  const groups = navigation(isAdmin);
  const info = findTab(groups, tab);
  const entry = viewOf(tab);
  const View = entry.view;
  const showView = !entry.operatorOnly || isAdmin;
  return (
    <FrameContext.Provider value={frame}>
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
            {showView && (View ? <View /> : <ComingSoon label={info?.label ?? ""} />)}
          </div>
        </main>
      </div>
    </FrameContext.Provider>
  );
}
