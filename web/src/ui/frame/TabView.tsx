import type { Me } from "../../client/types/Me";
import { SettingsView } from "../settings/SettingsView";
import { ComingSoon } from "./ComingSoon";
import type { TabId } from "./tabs";

/** What the frame hands every view: the account and the two ways to move the user. */
export interface FrameActions {
  me: Me;
  /** Shows another tab. */
  go: (tab: TabId) => void;
  /** Sets the current ticker and shows Check a stock. */
  open: (symbol: string) => void;
  /** Fetches the account record again (after plan or security changes). */
  reloadMe: () => void;
  ticker: string;
  setTicker: (symbol: string) => void;
}

/** The view of one tab. */
export function TabView({ tab, label, actions }: { tab: TabId; label: string; actions: FrameActions }) {
  switch (tab) {
    case "settings":
      return <SettingsView me={actions.me} reload={actions.reloadMe} />;
    default:
      return <ComingSoon label={label} />;
  }
}
