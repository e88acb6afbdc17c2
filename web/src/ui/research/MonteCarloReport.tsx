import type { MonteCarloResult } from "../../client/types/StrategyLab";
import { StatTile } from "../widgets/StatTile";
import { formatPercent, formatSignedPercent, trendClass } from "../widgets/format";

const PERCENTILES = [
  [5, "p5"],
  [25, "p25"],
  [50, "p50"],
  [75, "p75"],
  [95, "p95"],
] as const;

/** The spread of outcomes when the backtest's trades are drawn again in other orders. */
export function MonteCarloReport({ result }: { result: MonteCarloResult }) {
  const mc = result.monte_carlo;
  return (
    <section class="card stack sm" aria-labelledby="mc-heading">
      <h2 id="mc-heading">Monte Carlo: {mc.paths} resampled histories</h2>
      {mc.note !== undefined ? (
        <p class="muted">{mc.note}</p>
      ) : (
        <>
          <div class="kpis long">
            {PERCENTILES.map(([n, key]) => (
              <StatTile
                key={key}
                label={`Return, ${n}th pct`}
                value={formatSignedPercent(mc.total_return?.[key], 1)}
                cls={trendClass(mc.total_return?.[key])}
              />
            ))}
            <StatTile label="Chance of a loss" value={formatPercent(mc.prob_loss, 0)} />
            <StatTile label="Drawdown, median" value={formatPercent(mc.max_drawdown?.p50, 1)} cls="down" />
            <StatTile label="Drawdown, bad case (5th)" value={formatPercent(mc.max_drawdown?.p5, 1)} cls="down" />
          </div>
          <p class="fine">
            {mc.method}. Shows how much of the single backtest result could be luck of ordering. Actual backtest return:{" "}
            {formatSignedPercent(result.metrics.total_return, 1)}.
          </p>
        </>
      )}
    </section>
  );
}
