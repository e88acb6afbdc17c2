import { Fragment } from "preact";
import type { Me } from "../../client/types/Me";
import { BrandLogo } from "../widgets/BrandLogo";
import { NavIcon } from "./NavIcon";
import type { TabId } from "./tabId";
import type { NavGroup } from "./views";
import type { Theme } from "./theme";

export interface SidebarProps {
  me: Me;
  groups: NavGroup[];
  tab: TabId;
  onSelect: (tab: TabId) => void;
  theme: Theme;
  onToggleTheme: () => void;
  onSignOut: () => void;
}

export function Sidebar({ me, groups, tab, onSelect, theme, onToggleTheme, onSignOut }: SidebarProps) {
  return (
    <aside class="aside">
      <BrandLogo />
      <nav aria-label="Main">
        {groups.map((group) => (
          <Fragment key={group.label || "main"}>
            {group.label && (
              <div class="navlabel" role="heading" aria-level={2}>
                {group.label}
              </div>
            )}
            {group.tabs.map((t) => {
              const selected = t.id === tab;
              return (
                <button
                  type="button"
                  key={t.id}
                  class={selected ? "nav active" : "nav"}
                  aria-current={selected ? "page" : undefined}
                  onClick={() => onSelect(t.id)}
                >
                  <NavIcon path={t.icon} />
                  <span>{t.label}</span>
                </button>
              );
            })}
          </Fragment>
        ))}
      </nav>
      <div class="mode">
        <div class="fine">
          <span class="email" title={me.email}>
            {me.email}
          </span>{" "}
          <span class="chip plan">{me.plan}</span>
        </div>
        <div class="actions">
          <button type="button" class="theme" aria-label="Switch colour theme" onClick={onToggleTheme}>
            {theme === "dark" ? "Switch to light" : "Back to Midnight Abyss"}
          </button>
          <button type="button" class="theme" onClick={onSignOut}>
            Sign out
          </button>
        </div>
      </div>
    </aside>
  );
}
