import type { LastBacktest } from "../../client/types/Strategy";
import { formatNumber, formatPercent, formatSignedPercent } from "../widgets/format";

/** The last out-of-sample backtest of a strategy's current version and whether it passed the gate. */
export function BacktestGateBlock({ backtest }: { backtest: LastBacktest | null | undefined }) {
  if (!backtest) return <p class="muted">No backtest for this version yet. Starting needs a fresh one.</p>;
  const s = backtest.summary ?? {};
  const passed = backtest.gate.passed === true;
  return (
    <div class={passed ? "alert info" : "alert err"}>
      <div>
        <b>{s.window ?? "Backtest"}</b>: {s.trades} trades · return {formatSignedPercent(s.total_return, 1)} · max
        drawdown {formatPercent(s.max_drawdown, 1)}
        {typeof s.sharpe === "number" &&
          ` · Sharpe ${formatNumber(s.sharpe, 2)} · P(Sharpe>0) ${formatPercent(s.psr, 0)}`}{" "}
        · benchmark {formatSignedPercent(s.buy_and_hold_return, 1)}
        {!passed && <span class="sr-only">. Did not pass the safety gate.</span>}
      </div>
      {!passed && (backtest.gate.reasons ?? []).length > 0 && (
        <ul>
          {(backtest.gate.reasons ?? []).map((reason, i) => (
            <li key={i}>{reason}</li>
          ))}
        </ul>
      )}
      <div class="fine">{s.caveat ?? ""}</div>
    </div>
  );
}
