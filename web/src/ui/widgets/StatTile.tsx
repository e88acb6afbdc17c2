import type { ComponentChildren } from "preact";

export interface StatTileProps {
  label: string;
  value: ComponentChildren;
  /** Shown as a third line whenever given, even when empty. */
  sub?: ComponentChildren;
  /** Added to the value, typically the result of trendClass. */
  cls?: string;
}

/** One labelled figure in a `kpis` grid. */
export function StatTile({ label, value, sub, cls }: StatTileProps) {
  return (
    <div class="kpi">
      <div class="l" title={label}>
        {label}
      </div>
      <div class={cls ? `v ${cls}` : "v"}>{value}</div>
      {sub !== undefined && <div class="s">{sub}</div>}
    </div>
  );
}
