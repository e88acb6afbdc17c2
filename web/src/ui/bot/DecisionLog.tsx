import { useState } from "preact/hooks";
import { getDecisions } from "../../client/bot";
import { errorMessage } from "../../client/errorMessage";
import type { Decision } from "../../client/types/Decision";
import { CoreAnalysisPanel } from "../research/CoreAnalysisPanel";
import { useLoad } from "../widgets/useLoad";
import { decisionTime, inputsText, passesFilter, proposalText, riskVerdict } from "./decisionText";

const ACTION_CLASS: Record<string, string> = { enter: "chip ok", exit: "chip warnc" };

// One row's markup, built as plain elements rather than a component per row: the log draws up to
// 300 of them at once. Its first cell holds the button that keyboards and screen readers use;
// a click anywhere on the row reaches the table body's one handler.
function row(d: Decision, index: number, open: boolean) {
  const proposal = proposalText(d.proposal);
  const risk = riskVerdict(d.risk);
  return (
    <tr key={d.id} class={open ? "click sel" : "click"} data-row={index}>
      <td>
        <button type="button" class="rowbtn" aria-expanded={open}>
          {decisionTime(d.ts)}
        </button>
      </td>
      <td>
        <b>{d.symbol}</b>
      </td>
      <td>
        <span class={ACTION_CLASS[d.action] ?? "chip"}>{d.action}</span>
      </td>
      <td>{proposal ?? <span class="muted">{d.risk?.note || "none"}</span>}</td>
      <td class={risk.cls}>{risk.text}</td>
      <td>{d.order_state ?? <span class="muted">none</span>}</td>
      <td>
        <span class="chip paper">{d.mode}</span>
      </td>
    </tr>
  );
}

function Detail({ decision }: { decision: Decision }) {
  const reasoning = decision.inputs?.reasoning;
  return (
    <tr class="detail">
      <td colSpan={7}>
        <div class="stack sm">
          {reasoning && <CoreAnalysisPanel core={reasoning} />}
          <p class="fine">{inputsText(decision)}</p>
        </div>
      </td>
    </tr>
  );
}

/** The read-only table of every evaluation the bot made; one row at a time opens to its inputs and reasoning. */
export function DecisionLog() {
  const log = useLoad(() => getDecisions(), []);
  const [only, setOnly] = useState(true);
  const [openId, setOpenId] = useState<Decision["id"] | null>(null);
  const shown = log.data?.filter((d) => passesFilter(d, only));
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
        <label class="row sm">
          <input type="checkbox" checked={only} onChange={(e) => setOnly(e.currentTarget.checked)} />
          Only entries, exits and skips
        </label>
      </div>
      <p class="muted">
        Every evaluation the autonomous system makes is recorded: the inputs it saw, what the strategy proposed, what
        the risk engine decided, and the order that resulted.
      </p>
      {log.error !== undefined && log.data === undefined && (
        <div class="alert err" role="alert">
          {errorMessage(log.error)}
        </div>
      )}
      {shown && shown.length === 0 && (
        <p class="empty">No decisions yet. They appear once an active strategy has been evaluated on a trading day.</p>
      )}
      {shown && shown.length > 0 && (
        <div class="scroll logbox">
          <table class="dense click">
            <thead>
              <tr>
                <th scope="col">Time</th>
                <th scope="col">Symbol</th>
                <th scope="col">Action</th>
                <th scope="col">Proposal</th>
                <th scope="col">Risk engine</th>
                <th scope="col">Order</th>
                <th scope="col">Mode</th>
              </tr>
            </thead>
            <tbody onClick={toggle}>
              {/* One flat keyed list: a row keeps its element (and the focus) when the open row moves. */}
              {shown.flatMap((d, index) => {
                const open = openId === d.id;
                const line = row(d, index, open);
                return open ? [line, <Detail key={`${String(d.id)}-detail`} decision={d} />] : [line];
              })}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}
