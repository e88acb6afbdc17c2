import type { Metrics } from "../../client/types/Backtest";
import { StatTile } from "../widgets/StatTile";
import { formatMoney, formatNumber, formatPercent, formatSignedPercent, trendClass } from "../widgets/format";

/** The row of performance tiles of one backtest's metrics. */
export function MetricsTiles({ metrics: m }: { metrics: Metrics }) {
  const b = m.benchmark ?? undefined;
  return (
    <div class="kpis">
      <StatTile
        label="Total return"
        value={formatSignedPercent(m.total_return, 1)}
        sub={b ? `benchmark ${formatSignedPercent(b.total_return, 1)}` : `CAGR ${formatSignedPercent(m.cagr, 1)}`}
        cls={trendClass(m.total_return)}
      />
      <StatTile
        label="Sharpe ratio"
        value={formatNumber(m.sharpe, 2)}
        sub={b ? `benchmark ${formatNumber(b.sharpe, 2)}` : "annualized"}
      />
      <StatTile label="Sortino ratio" value={formatNumber(m.sortino, 2)} sub="downside risk only" />
      <StatTile
        label="Max drawdown"
        value={formatPercent(m.max_drawdown, 1)}
        sub={`${m.max_drawdown_days} days under water`}
        cls="down"
      />
      <StatTile label="Win rate" value={formatPercent(m.win_rate, 0)} sub={`${m.trades} trades`} />
      <StatTile label="Profit factor" value={formatNumber(m.profit_factor, 2)} sub="gross win / gross loss" />
      <StatTile
        label="Avg trade"
        value={formatSignedPercent(m.avg_trade_return, 2)}
        sub={`${formatNumber(m.avg_bars_held, 0)} bars held`}
        cls={trendClass(m.avg_trade_return)}
      />
      <StatTile
        label="Prob. Sharpe > 0"
        value={formatPercent(m.psr, 0)}
        sub={m.trials > 1 ? `deflated: ${formatPercent(m.dsr, 0)} (${m.trials} trials)` : "single trial"}
      />
      {typeof m.costs_paid === "number" && (
        <StatTile
          label="Costs paid"
          value={formatMoney(m.costs_paid, 0)}
          sub={`exposure ${formatNumber(m.exposure_pct, 0)}%`}
        />
      )}
      {b && typeof b.beta === "number" && (
        <StatTile
          label="Beta / alpha"
          value={`${formatNumber(b.beta, 2)} / ${formatSignedPercent(b.alpha_annual, 1)}`}
          sub={`info ratio ${formatNumber(b.information_ratio, 2)}`}
        />
      )}
    </div>
  );
}
