import { useRef } from "preact/hooks";

export interface TabItem<Id extends string> {
  id: Id;
  text: string;
  /** A plan chip after the text, naming the plan the tab needs. */
  plan?: string;
}

export interface TabStripProps<Id extends string> {
  tabs: readonly TabItem<Id>[];
  selected: Id;
  onSelect: (id: Id) => void;
  /** Names the strip for assistive technology, e.g. "Settings". */
  label: string;
  /** Prefix of the tab buttons' ids; `tabPanelProps` uses the same one. */
  idPrefix: string;
  /** Underlined tabs over a panel, or a compact segmented row (a filter inside a panel). */
  look?: "tabs" | "seg";
}

/** The attributes of the panel a strip controls: id and the selected tab as its label. */
export function tabPanelProps(idPrefix: string, selected: string) {
  return { role: "tabpanel", id: `${idPrefix}-panel`, "aria-labelledby": `${idPrefix}-tab-${selected}` } as const;
}

/**
 * A row of tabs over one panel. Arrow keys, Home and End move along it and select as
 * they go; only the selected tab is in the Tab order, as in any tab list.
 */
export function TabStrip<Id extends string>({ tabs, selected, onSelect, label, idPrefix, look = "tabs" }: TabStripProps<Id>) {
  const strip = useRef<HTMLDivElement>(null);

  const onKeyDown = (event: KeyboardEvent) => {
    const index = tabs.findIndex((t) => t.id === selected);
    let next = index;
    if (event.key === "ArrowRight") next = (index + 1) % tabs.length;
    else if (event.key === "ArrowLeft") next = (index - 1 + tabs.length) % tabs.length;
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = tabs.length - 1;
    else return;
    event.preventDefault();
    const target = tabs[next];
    if (!target) return;
    onSelect(target.id);
    // Found by id, not by selector: ids from the service (a region's code) need no escaping then.
    const button = Array.from(strip.current?.children ?? []).find((b) => b.id === `${idPrefix}-tab-${target.id}`);
    if (button instanceof HTMLElement) button.focus();
  };

  return (
    <div class={look} role="tablist" aria-label={label} ref={strip} onKeyDown={onKeyDown}>
      {tabs.map((t) => (
        <button
          type="button"
          role="tab"
          key={t.id}
          id={`${idPrefix}-tab-${t.id}`}
          aria-selected={t.id === selected}
          aria-controls={`${idPrefix}-panel`}
          tabIndex={t.id === selected ? 0 : -1}
          class={t.id === selected ? "on" : undefined}
          onClick={() => onSelect(t.id)}
        >
          {t.text}
          {t.plan && <> <span class="chip plan">{t.plan}</span></>}
        </button>
      ))}
    </div>
  );
}
