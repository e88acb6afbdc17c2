import { useCallback, useEffect, useLayoutEffect, useMemo, useRef } from "preact/hooks";
import type { Me } from "../../client/types/Me";
import { StepUpDialog } from "../auth/StepUpDialog";
import { useDesktopWatch } from "../widgets/useDesktopWatch";
import { ComingSoon } from "./ComingSoon";
import { IndexStrip } from "./IndexStrip";
import { MarketStatus } from "./MarketStatus";
import { ModeBadge } from "./ModeBadge";
import { Sidebar } from "./Sidebar";
import { TradingHeldNotice } from "./TradingHeldNotice";
import { FrameContext } from "./useFrame";
import type { Frame } from "./useFrame";
import type { TabId } from "./tabId";
import type { Theme } from "./theme";
import { prefetchViews } from "./viewChunks";
import { ViewSlot } from "./ViewSlot";
import { findTab, navigation, viewOf } from "./views";
import type { NavGroup } from "./views";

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
  const { me, onSelect, ticker, setTicker, reloadMe } = props;
  const isAdmin = me.is_admin === true;
  const groups = navigation(isAdmin);
  // A remembered tab this account does not have (an operator's, after another user signs in) is Home.
  const tab: TabId = findTab(groups, props.tab) ? props.tab : "dashboard";
  useLayoutEffect(() => {
    if (tab !== props.tab) onSelect(tab);
  }, [tab, props.tab, onSelect]);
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
  useDesktopWatch(onSelect);
  const info = findTab(groups, tab);
  const entry = viewOf(tab);

  // Once Home has been drawn, the views most likely opened next are fetched in idle time.
  const stopPrefetch = useRef<(() => void) | null>(null);
  const homeDrawn = useCallback(() => {
    stopPrefetch.current ??= prefetchViews(likelyAfterHome(groups));
  }, [groups]);
  useEffect(() => () => stopPrefetch.current?.(), []);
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
            {/* Status and badge wrap together, to the right, when the strip leaves no room. */}
            <div class="topstatus">
              <MarketStatus me={me} />
              <ModeBadge me={me} />
            </div>
          </div>
          <TradingHeldNotice />
          {tab !== "dashboard" && (
            <header class="pagehead">
              <h1>{info?.label ?? ""}</h1>
              {info?.subtitle && <p class="sub">{info.subtitle}</p>}
            </header>
          )}
          {/* Keyed by tab: every tab change builds the view afresh, re-selecting the same tab does not. */}
          <div class="fade" key={tab}>
            {entry.view ? (
              <ViewSlot entry={entry} onDrawn={tab === "dashboard" ? homeDrawn : undefined} />
            ) : (
              <ComingSoon label={info?.label ?? ""} />
            )}
          </div>
        </main>
      </div>
    </FrameContext.Provider>
  );
}

/** The tabs listed beside Home in the navigation's first group: where people go from Home. */
function likelyAfterHome(groups: NavGroup[]) {
  return (groups[0]?.tabs ?? []).filter((t) => t.id !== "dashboard" && t.view);
}
