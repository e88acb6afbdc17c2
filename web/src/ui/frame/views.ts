import type { ComponentType } from "preact";
import type { TabId } from "./tabId";

/** A main view: its tab in the navigation, its page header and the component that draws it. */
export interface ViewEntry {
  id: TabId;
  label: string;
  /** Shown under the page title; absent tabs show the title alone. */
  subtitle?: string;
  /** Line-icon path on a 24 × 24 grid. */
  icon: string;
  /** The navigation heading the tab sits under; "" is the first group, which has none. */
  group: "" | "More" | "Account" | "Operator";
  /** Listed and drawn only for operator accounts. */
  operatorOnly?: boolean;
  /**
   * Loads the view's chunk and gives the component that draws it; the component reaches the
   * account and the frame's actions through `useFrame`. Absent: not in this build yet.
   */
  view?: () => Promise<ComponentType>;
}

/**
 * Every main view, in navigation order. Adding a view is one entry here; the navigation,
 * the page header and the view switch all read this list. Each view comes from its area's
 * chunk, fetched the first time one of the area's views opens (see vite.config.ts), so the
 * sign-in screen and the frame start without any of them.
 */
export const VIEWS = [
  {
    id: "dashboard",
    label: "Home",
    group: "",
    icon: "M3 3h8v10H3zM13 3h8v6h-8zM13 11h8v10h-8zM3 15h8v6H3z",
    view: () => import("../home/HomeView").then((m) => m.HomeView),
  },
  {
    id: "sim",
    label: "My bot",
    subtitle: "Turn strategies on or off and read why the bot did what it did.",
    group: "",
    icon: "M3 17l5-5 4 4 8-9M15 7h5v5",
    view: () => import("../bot/MyBotView").then((m) => m.MyBotView),
  },
  {
    id: "quant",
    label: "Check a stock",
    subtitle: "Type a ticker and see the bot's checklist for it.",
    group: "",
    icon: "M4 20V10M10 20V4M16 20v-7M22 20H2M16 9l3-3 3 3",
    view: () => import("../research/CheckStockView").then((m) => m.CheckStockView),
  },
  {
    id: "portfolio",
    label: "Holdings",
    subtitle: "What the bot owns right now.",
    group: "",
    icon: "M12 3a9 9 0 1 0 9 9h-9zM14 3v7h7a7 7 0 0 0-7-7z",
    view: () => import("../brokers/HoldingsView").then((m) => m.HoldingsView),
  },
  {
    id: "performance",
    label: "Results",
    subtitle: "How the bot has actually done.",
    group: "",
    icon: "M4 20h16M6 16l4-5 3 3 5-8",
    view: () => import("../research/ResultsView").then((m) => m.ResultsView),
  },
  {
    id: "lab",
    label: "Test a strategy",
    subtitle: "Try a strategy on past data before using it.",
    group: "More",
    icon: "M9 3h6M10 3v6l-5 9a2 2 0 0 0 2 3h10a2 2 0 0 0 2-3l-5-9V3M7.5 15h9",
    view: () => import("../research/StrategyLabView").then((m) => m.StrategyLabView),
  },
  {
    id: "intel",
    label: "News",
    subtitle: "Headlines about your stocks.",
    group: "More",
    icon: "M5 4h11a2 2 0 0 1 2 2v13H7a2 2 0 0 1-2-2zm13 3h2a1 1 0 0 1 1 1v9a2 2 0 0 1-2 2M8 8h6M8 12h6M8 16h4",
    view: () => import("../markets/IntelView").then((m) => m.IntelView),
  },
  {
    id: "watchlists",
    label: "My stocks",
    subtitle: "The stocks the bot watches.",
    group: "More",
    icon: "M12 5c-5 0-9 7-9 7s4 7 9 7 9-7 9-7-4-7-9-7zm0 4.5a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5z",
    view: () => import("../markets/WatchlistsView").then((m) => m.WatchlistsView),
  },
  {
    id: "market",
    label: "Market",
    subtitle: "The big indexes today.",
    group: "More",
    icon: "M3 12h4l3-8 4 16 3-8h4",
    view: () => import("../markets/MarketView").then((m) => m.MarketView),
  },
  {
    id: "brokers",
    label: "Brokers",
    subtitle: "Connect your brokerage account.",
    group: "Account",
    icon: "M10 13a5 5 0 0 0 7 0l3-3a5 5 0 0 0-7-7l-1 1M14 11a5 5 0 0 0-7 0l-3 3a5 5 0 0 0 7 7l1-1",
    view: () => import("../brokers/BrokersView").then((m) => m.BrokersView),
  },
  {
    id: "plans",
    label: "Plan",
    subtitle: "Your subscription.",
    group: "Account",
    icon: "M3 7h18v10H3zM3 11h18M7 15h3",
    view: () => import("../billing/PlansView").then((m) => m.PlansView),
  },
  {
    id: "settings",
    label: "Settings",
    subtitle: "Limits, security and account.",
    group: "Account",
    icon:
      "M12 8.5a3.5 3.5 0 1 0 0 7 3.5 3.5 0 0 0 0-7zM19 12a7 7 0 0 0-.1-1.2l2-1.5-2-3.4-2.3.9a7 7 0 0 0-2-1.2L14 3h-4l-.6 2.6a7 7 0 0 0-2 1.2l-2.3-.9-2 3.4 2 1.5a7 7 0 0 0 0 2.4l-2 1.5 2 3.4 2.3-.9a7 7 0 0 0 2 1.2L10 21h4l.6-2.6a7 7 0 0 0 2-1.2l2.3.9 2-3.4-2-1.5c.1-.4.1-.8.1-1.2z",
    view: () => import("../settings/SettingsView").then((m) => m.SettingsView),
  },
  {
    id: "simlab",
    label: "Sim Lab",
    subtitle: "Watch the bot trade a made-up market with play money, then read its review.",
    group: "Operator",
    operatorOnly: true,
    icon: "M4 19h16M6 15l3-4 3 2 4-6 2 3M5 5h2M10 5h2",
    view: () => import("../simlab/SimLabView").then((m) => m.SimLabView),
  },
  {
    id: "admin",
    label: "Admin",
    group: "Operator",
    operatorOnly: true,
    icon: "M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z",
    view: () => import("../admin/AdminView").then((m) => m.AdminView),
  },
] as const satisfies readonly ViewEntry[];

// Every id has its entry: a TabId without one fails to compile here.
type Unlisted = Exclude<TabId, (typeof VIEWS)[number]["id"]>;
const everyTabListed: [Unlisted] extends [never] ? true : Unlisted = true;
void everyTabListed;

export interface NavGroup {
  /** Empty for the first group, which has no heading. */
  label: string;
  tabs: ViewEntry[];
}

/** The navigation in display order, grouped under their headings; operator views only for operators. */
export function navigation(isAdmin: boolean): NavGroup[] {
  const groups: NavGroup[] = [];
  for (const entry of VIEWS as readonly ViewEntry[]) {
    if (entry.operatorOnly && !isAdmin) continue;
    let group = groups.at(-1);
    if (!group || group.label !== entry.group) {
      group = { label: entry.group, tabs: [] };
      groups.push(group);
    }
    group.tabs.push(entry);
  }
  return groups;
}

/** The registry entry of a view, whether or not the account may see it. */
export function viewOf(id: TabId): ViewEntry {
  return (VIEWS as readonly ViewEntry[]).find((entry) => entry.id === id) as ViewEntry;
}

/** The page header of a tab, looked up among the tabs in the navigation; unknown tabs have an empty title. */
export function findTab(groups: NavGroup[], id: TabId): ViewEntry | undefined {
  for (const group of groups) {
    const tab = group.tabs.find((t) => t.id === id);
    if (tab) return tab;
  }
  return undefined;
}
