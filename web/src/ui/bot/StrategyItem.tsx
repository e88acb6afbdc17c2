import type { ReadinessReport, Strategy } from "../../client/types/Strategy";
import { MessageLine } from "../widgets/MessageLine";
import type { ActionMessage } from "../widgets/useAction";
import { BacktestGateBlock } from "./BacktestGateBlock";
import { ReadinessPanel } from "./ReadinessPanel";

export interface StrategyItemProps {
  strategy: Strategy;
  /** The account it runs on, as the card names it. */
  runsOn: string;
  /** The view's busy key; while set, Backtest and Start wait. */
  busy: string | null;
  /** Its readiness report while its panel is open. */
  readiness: ReadinessReport | undefined;
  /** The answer to this card's last action, shown beside its buttons. */
  message?: ActionMessage | null;
  onBacktest: () => void;
  onStart: () => void;
  onPause: () => void;
  onSwitchApproval: () => void;
  onToggleReadiness: () => void;
  onDelete: () => void;
}

/** One strategy's card: its state, its actions and where it stands on the road to real money. */
export function StrategyItem(props: StrategyItemProps) {
  const { strategy: s, busy, readiness } = props;
  const active = s.status === "active";
  const auto = s.approval === "auto";
  const headingId = `strategy-${String(s.id)}-name`;
  return (
    <article class="card stack sm" aria-labelledby={headingId}>
      <div class="row wrap">
        <h2 id={headingId}>{s.name}</h2>
        <span class="chip">{s.kind}</span>
        <span class={active ? "chip ok" : "chip"}>{s.status}</span>
        <span class="chip">v{s.version}</span>
        <span class={auto ? "chip warnc" : "chip ok"}>{auto ? "trades automatically" : "asks you first"}</span>
      </div>
      <div class="row wrap">
        <button type="button" class="btn sm" disabled={busy !== null} onClick={props.onBacktest}>
          {busy === `${String(s.id)}:backtest` ? "Testing..." : "Backtest (out of sample)"}
        </button>
        {active ? (
          <button type="button" class="btn sm" onClick={props.onPause}>
            Pause
          </button>
        ) : (
          <button type="button" class="btn primary sm" disabled={busy !== null} onClick={props.onStart}>
            {busy === `${String(s.id)}:activate` ? "Starting..." : "Start"}
          </button>
        )}
        <button type="button" class="btn sm" onClick={props.onSwitchApproval}>
          {auto ? "Switch to: ask me first" : "Switch to: trade automatically"}
        </button>
        <button type="button" class="btn sm" aria-expanded={readiness !== undefined} onClick={props.onToggleReadiness}>
          {readiness ? "Hide readiness" : "Live readiness"}
        </button>
        {!active && (
          <button type="button" class="btn ghost sm" onClick={props.onDelete}>
            Delete
          </button>
        )}
      </div>
      <MessageLine message={props.message ?? null} />
      <p class="muted">
        {s.symbols.join(", ")} · {s.allocation_pct}% allocation · runs on <b>{props.runsOn}</b>
      </p>
      <BacktestGateBlock backtest={s.last_backtest} />
      {readiness && <ReadinessPanel report={readiness} />}
    </article>
  );
}
