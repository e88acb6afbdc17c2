import { useId, useState } from "preact/hooks";
import { approveRequest, listApprovals, rejectRequest } from "../../client/bot";
import type { ApprovalRequest } from "../../client/types/ApprovalRequest";
import { FIGURE_LOCALE } from "../widgets/format";
import { LoadFailed } from "../widgets/LoadFailed";
import { MessageLine } from "../widgets/MessageLine";
import { useAction } from "../widgets/useAction";
import { useLoad } from "../widgets/useLoad";

/** How often the list is fetched again while the panel is shown. */
export const APPROVALS_REFRESH_MS = 30_000;

const grouped = new Intl.NumberFormat(FIGURE_LOCALE, { maximumFractionDigits: 0 });
const quantity = new Intl.NumberFormat(FIGURE_LOCALE);

function isSet(value: number | null | undefined): value is number {
  return typeof value === "number" && value !== 0;
}

/** The time a request lapses, with its day when that is not today: "2:30 PM" at 5 PM would read as past. */
export function expiryTime(at: string, now: Date = new Date()): string {
  const when = new Date(at);
  if (Number.isNaN(when.getTime())) return at;
  const sameDay = when.toDateString() === now.toDateString();
  return sameDay
    ? when.toLocaleTimeString([], { hour: "numeric", minute: "2-digit" })
    : when.toLocaleString([], { weekday: "short", month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });
}

/**
 * The confirmation of an answered request. An approval places an order that the broker fills
 * later (at the next open, in the service's words), so it is never told as done.
 */
export function answerMessage(request: ApprovalRequest, approved: boolean, result?: string): string {
  if (!approved) return `Skipped: ${request.side} ${request.symbol}.`;
  return `Approved: ${request.side === "buy" ? "buy" : "sell"} ${request.qty} ${request.symbol}, ${result || "order sent"}.`;
}

interface RequestBlockProps {
  request: ApprovalRequest;
  open: boolean;
  /** Its answer is on the way, or it has been answered and is about to leave the list. */
  answering: boolean;
  onToggleWhy: () => void;
  onAnswer: (approve: boolean) => void;
}

function RequestBlock({ request: r, open, answering, onToggleWhy, onAnswer }: RequestBlockProps) {
  const id = useId();
  const buy = r.side === "buy";
  return (
    <>
      <div class="appr" aria-busy={answering || undefined}>
        <div class="grow" id={`${id}-what`}>
          <b class={buy ? "up" : "down"}>
            {buy ? "Buy" : "Sell"} {quantity.format(r.qty)} {r.symbol}
          </b>
          {isSet(r.price) && (
            <span class="muted">
              {" "}
              at about ${r.price.toFixed(2)} (${grouped.format(r.qty * r.price)})
            </span>
          )}
          <div class="fine">
            {r.strategy} · {r.reason || "signal"}
            {isSet(r.stop) && ` · stop $${r.stop.toFixed(2)}`}
            {isSet(r.target) && ` · target $${r.target.toFixed(2)}`} · expires {expiryTime(r.expires_at)}
          </div>
        </div>
        <div class="row">
          {r.reasoning && (
            <button
              type="button"
              class="btn ghost sm"
              aria-expanded={open}
              aria-controls={open ? `${id}-why` : undefined}
              onClick={onToggleWhy}
            >
              {open ? "Hide why" : "Why?"}
            </button>
          )}
          <button
            type="button"
            class="btn sm"
            disabled={answering}
            aria-describedby={`${id}-what`}
            onClick={() => onAnswer(false)}
          >
            No
          </button>
          <button
            type="button"
            class="btn primary sm"
            disabled={answering}
            aria-describedby={`${id}-what`}
            onClick={() => onAnswer(true)}
          >
            Approve
          </button>
        </div>
      </div>
      {open && r.reasoning && (
        <ol class="steps" id={`${id}-why`} aria-label={`Why the bot proposes this ${r.symbol} trade`}>
          {r.reasoning.steps.map((step, i) => (
            <li key={i}>
              <b>{step.title}.</b> {step.text}
            </li>
          ))}
        </ol>
      )}
    </>
  );
}

/**
 * The trades waiting for the user's OK, refreshed every 30 s while shown. Full: at the top of
 * My bot, with its empty text; compact: on Home, drawing nothing while nothing waits (but
 * the answer to the last request stays in view).
 *
 * A request's buttons are disabled while its answer is out, and stay so once it is answered
 * until the list no longer holds it, so a double click never sends a second answer. A refresh
 * that fails keeps the list last seen; only a first load that fails is shown (full mode).
 */
export function ApprovalsPanel({ compact = false, reloadKey = 0 }: { compact?: boolean; reloadKey?: number }) {
  // A new reloadKey (an evaluation that may have proposed trades) loads again at once.
  const list = useLoad(listApprovals, [reloadKey], { every: APPROVALS_REFRESH_MS, keep: true });
  const action = useAction({ overlap: true });
  const [openId, setOpenId] = useState<ApprovalRequest["id"] | null>(null);
  // Requests whose answer is out, or was accepted: the refreshed list drops them.
  const [answering, setAnswering] = useState<ReadonlySet<ApprovalRequest["id"]>>(new Set());

  const requests = list.data;
  if (requests === undefined) {
    if (compact || list.error === undefined) return null;
    return (
      <section class="card stack sm approvals" aria-label="Waiting for your OK">
        <h2>Waiting for your OK</h2>
        <LoadFailed error={list.error} retrying={list.loading} onRetry={list.reload} />
      </section>
    );
  }
  // Compact, nothing waiting: no room taken, except for the answer to the last one, which
  // would otherwise vanish with it.
  if (compact && requests.length === 0 && !action.message) return null;

  const answer = async (request: ApprovalRequest, approve: boolean) => {
    if (answering.has(request.id)) return;
    setAnswering((old) => new Set(old).add(request.id));
    const accepted = await action.run(async () => {
      if (!approve) {
        await rejectRequest(request.id);
        return answerMessage(request, false);
      }
      const reply = await approveRequest(request.id);
      return answerMessage(request, true, reply?.result);
    });
    if (!accepted)
      setAnswering((old) => {
        const next = new Set(old);
        next.delete(request.id);
        return next;
      });
    // Either way the list shows what the service now holds; this load outranks any refresh still out.
    list.reload();
  };

  return (
    <section class="card stack sm approvals" aria-label="Waiting for your OK">
      <div class="row between wrap">
        <h2>
          Waiting for your OK{" "}
          {requests.length > 0 && (
            <span class="chip warnc">
              {requests.length}
              <span class="sr-only"> waiting</span>
            </span>
          )}
        </h2>
        <span class="fine">
          The bot never trades these on its own. Stop losses and profit targets on trades you approved still run
          automatically.
        </span>
      </div>
      <MessageLine message={action.message} />
      {requests.length === 0 ? (
        !compact && <p class="muted">Nothing waiting. When a strategy that asks first finds a trade, it shows up here.</p>
      ) : (
        requests.map((request) => (
          <RequestBlock
            key={request.id}
            request={request}
            open={openId === request.id}
            answering={answering.has(request.id)}
            onToggleWhy={() => setOpenId((old) => (old === request.id ? null : request.id))}
            onAnswer={(approve) => void answer(request, approve)}
          />
        ))
      )}
    </section>
  );
}
