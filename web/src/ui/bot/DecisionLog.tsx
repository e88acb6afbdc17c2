import { createPortal } from "preact";
import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { getDecisions } from "../../client/bot";
import type { Decision } from "../../client/types/Decision";
import { CoreAnalysisPanel } from "../research/CoreAnalysisPanel";
import { ExportCsvButton } from "../widgets/ExportCsvButton";
import { useLoad } from "../widgets/useLoad";
import {
  DECISION_COLUMNS,
  decisionRow,
  decisionTime,
  inputsText,
  passesFilter,
  proposalText,
  riskVerdict,
} from "./decisionText";
import { FailedLoad } from "../widgets/LoadFailed";
import { ScrollTable } from "../widgets/ScrollTable";

const ACTION_CLASS: Record<string, string> = { enter: "chip ok", exit: "chip warnc" };

/** A cell holding `text`, either itself in class `cls` or wrapped in a `tag` element of that class. */
function cell(tr: HTMLTableRowElement, text: string, tag?: string, cls?: string): HTMLElement {
  const td = tr.insertCell();
  if (tag === undefined) {
    if (cls) td.className = cls;
    td.textContent = text;
    return td;
  }
  const inner = document.createElement(tag);
  if (cls) inner.className = cls;
  inner.textContent = text;
  td.append(inner);
  return inner;
}

// One row, built with plain DOM calls: the log draws up to 300 of them at once, and a virtual
// node per cell costs more than the table's own layout. Its first cell holds the button that
// keyboards and screen readers use; a click anywhere on the row reaches the table body's one
// handler, which finds the record by `data-row`.
function buildRow(d: Decision, index: number): HTMLTableRowElement {
  const tr = document.createElement("tr");
  tr.className = "click";
  tr.dataset.row = String(index);
  const opener = cell(tr, decisionTime(d.ts), "button", "rowbtn");
  opener.setAttribute("type", "button");
  opener.setAttribute("aria-expanded", "false");
  cell(tr, d.symbol, "b");
  cell(tr, d.action, "span", ACTION_CLASS[d.action] ?? "chip");
  const proposal = proposalText(d.proposal);
  if (proposal === null) cell(tr, d.risk?.note || "none", "span", "muted");
  else cell(tr, proposal);
  const risk = riskVerdict(d.risk);
  cell(tr, risk.text, undefined, risk.cls);
  if (d.order_state === null || d.order_state === undefined) cell(tr, "none", "span", "muted");
  else cell(tr, d.order_state);
  cell(tr, d.mode, "span", "chip paper");
  return tr;
}

/** Marks a row open or closed, for the eye and for assistive technology. */
function markOpen(tr: Element | undefined, open: boolean) {
  if (!tr) return;
  tr.classList.toggle("sel", open);
  tr.querySelector(".rowbtn")?.setAttribute("aria-expanded", String(open));
}

function Detail({ decision }: { decision: Decision }) {
  const reasoning = decision.inputs?.reasoning;
  return (
    <div class="stack sm">
      {reasoning && <CoreAnalysisPanel core={reasoning} />}
      <p class="fine">{inputsText(decision)}</p>
    </div>
  );
}

/** The read-only table of every evaluation the bot made; one row at a time opens to its inputs and reasoning. */
export function DecisionLog() {
  const log = useLoad(() => getDecisions(), []);
  const [only, setOnly] = useState(true);
  const [openId, setOpenId] = useState<Decision["id"] | null>(null);
  const shown = useMemo(() => log.data?.filter((d) => passesFilter(d, only)), [log.data, only]);
  const body = useRef<HTMLTableSectionElement>(null);
  // The opened record's row of detail: one element, moved under whichever row is open, its
  // content rendered into it as part of this view.
  const detail = useMemo(() => {
    const tr = document.createElement("tr");
    tr.className = "detail";
    const td = tr.insertCell();
    td.colSpan = 7;
    return { tr, td };
  }, []);
  const openIndex = shown?.findIndex((d) => d.id === openId) ?? -1;

  // The table body's rows are this effect's, not the virtual tree's: built anew when the list or
  // the filter changes, before the frame that shows them.
  useLayoutEffect(() => {
    body.current?.replaceChildren(...(shown ?? []).map(buildRow));
  }, [shown]);
  // The open row moves without rebuilding the others, so a row keeps its element and the focus.
  useLayoutEffect(() => {
    const rows = body.current?.rows;
    if (!rows || openIndex < 0) return;
    const tr = rows[openIndex];
    markOpen(tr, true);
    tr?.after(detail.tr);
    return () => {
      markOpen(tr, false);
      detail.tr.remove();
    };
  }, [shown, openIndex, detail]);
  // A click on a row (not on an opened row's detail) opens it, or closes it when it is open.
  const toggle = (event: MouseEvent) => {
    const tr = (event.target as Element | null)?.closest("tr");
    const d = tr?.dataset.row === undefined ? undefined : shown?.[Number(tr.dataset.row)];
    if (d) setOpenId((current) => (current === d.id ? null : d.id));
  };

  return (
    <section class="card stack" aria-labelledby="decision-log-heading">
      <div class="row between">
        <h2 id="decision-log-heading">Decision log</h2>
        <div class="row sm">
          <label class="row sm">
            <input type="checkbox" checked={only} onChange={(e) => setOnly(e.currentTarget.checked)} />
            Only entries, exits and skips
          </label>
          {shown && shown.length > 0 && (
            <ExportCsvButton view="decisions" columns={DECISION_COLUMNS} rows={() => shown.map(decisionRow)} />
          )}
        </div>
      </div>
      <p class="muted">
        Every evaluation the autonomous system makes is recorded: the inputs it saw, what the strategy proposed, what
        the risk engine decided, and the order that resulted.
      </p>
      <FailedLoad load={log} />
      {shown && shown.length === 0 && (
        <p class="empty">No decisions yet. They appear once an active strategy has been evaluated on a trading day.</p>
      )}
      {shown && shown.length > 0 && (
        <ScrollTable label="Entries list" tableClass="dense click" boxClass="logbox">
          <thead>
            <tr>
              {DECISION_COLUMNS.map((name) => (
                <th scope="col" key={name}>
                  {name}
                </th>
              ))}
            </tr>
          </thead>
          <tbody ref={body} onClick={toggle} />
        </ScrollTable>
      )}
      {openIndex >= 0 && createPortal(<Detail decision={shown![openIndex]!} />, detail.td)}
    </section>
  );
}
