import type { ComponentChildren, Ref } from "preact";

export interface ScrollTableProps {
  /** Names the scrolling region for assistive technology, e.g. "Open positions". */
  label: string;
  /** The table's own classes ("dense", "click"). */
  tableClass?: string;
  /** Extra classes of the scrolling box (a height cap such as "logbox"). */
  boxClass?: string;
  tableRef?: Ref<HTMLTableElement>;
  /** The table's head and body. */
  children: ComponentChildren;
}

/**
 * A table in a box that scrolls sideways (and down, with a height cap) when it is wider than
 * the view. The box is a named region in the Tab order, so a keyboard can scroll it too.
 */
export function ScrollTable({ label, tableClass, boxClass, tableRef, children }: ScrollTableProps) {
  return (
    <div class={boxClass ? `scroll ${boxClass}` : "scroll"} tabIndex={0} role="region" aria-label={label}>
      <table class={tableClass} ref={tableRef}>
        {children}
      </table>
    </div>
  );
}
