import { getPerformance, getTrackRecord } from "../../client/results";
import type { PerformanceReport, StrategyRecord, TrackRecord } from "../../client/types/PerformanceReport";
import { useFrame } from "../frame/useFrame";
import { LineChart } from "../widgets/charts/LineChart";
import type { ChartSeries } from "../widgets/charts/ChartSeries";
import { formatMoney, formatNumber, formatPercent, formatSignedPercent, trendClass } from "../widgets/format";
import { LoadFailed } from "../widgets/LoadFailed";
import { StatTile } from "../widgets/StatTile";
import { useLoad } from "../widgets/useLoad";
import { Pairs } from "./Pairs";
import { drawdownCurve } from "./drawdownCurve";
import { ScrollTable } from "../widgets/ScrollTable";

function Tiles({ report }: { report: PerformanceReport }) {
  const e = report.equity_stats;
  const o = report.overall;
  const absent = (v: number | null | undefined) => v === undefined || v === null;
  return (
    <div class="kpis results-kpis">
      <StatTile
        label="Return"
        value={absent(e.total_return) ? "n/a" : formatSignedPercent(e.total_return, 2)}
        sub={`${e.days} daily snapshots`}
        cls={trendClass(e.total_return)}
      />
      <StatTile label="Max drawdown" value={absent(e.max_drawdown) ? "n/a" : formatPercent(e.max_drawdown, 2)} cls="down" />
      <StatTile
        label="Sharpe (daily, annualized)"
        value={formatNumber(e.sharpe, 2)}
        sub={e.days < 60 ? "too few days to trust" : ""}
      />
      <StatTile label="Closed round trips" value={o.trades} sub="from fills" />
      <StatTile label="Realized P&L" value={formatMoney(o.realized_pnl ?? 0, 2)} cls={trendClass(o.realized_pnl)} />
      <StatTile
        label="Win rate"
        value={formatPercent(o.win_rate, 0)}
        sub={`profit factor ${formatNumber(o.profit_factor, 2)}`}
      />
      <StatTile label="Avg trade t-stat" value={formatNumber(o.t_stat, 2)} sub="above ~2 would be notable" />
    </div>
  );
}

function AccountValue({ report }: { report: PerformanceReport }) {
  const curve = report.equity_curve ?? [];
  const value: ChartSeries[] = [{ name: "Account value", points: curve.map((p) => ({ t: p.day, v: p.equity })), area: true }];
  const drawdown: ChartSeries[] = [{ name: "Drawdown", points: drawdownCurve(curve), color: "--bad", area: true }];
  return (
    <section class="card stack sm" aria-labelledby="results-value-heading">
      <h2 id="results-value-heading">Account value</h2>
      <LineChart series={value} height={280} />
      {curve.length >= 2 && (
        <>
          <h3>Drawdown</h3>
          <LineChart series={drawdown} height={120} percent />
        </>
      )}
      {report.equity_stats.note && (
        <p class="fine">{report.equity_stats.note}. One snapshot is stored per day while the background worker runs.</p>
      )}
    </section>
  );
}

function StrategyRow({ row }: { row: StrategyRecord }) {
  const traded = row.trades !== 0;
  return (
    <tr>
      <td>
        <b>{row.name}</b>
      </td>
      <td class="muted">{row.kind}</td>
      <td>
        <span class={row.status === "active" ? "chip ok" : "chip"}>{row.status}</span>
      </td>
      <td class="num">{row.trades}</td>
      <td class={`num ${trendClass(row.realized_pnl)}`}>{traded ? formatMoney(row.realized_pnl ?? 0, 2) : "n/a"}</td>
      <td class="num">{traded ? formatPercent(row.win_rate, 0) : "n/a"}</td>
      <td class="num">{formatNumber(row.profit_factor, 2)}</td>
      <td class={`num ${trendClass(row.avg_return)}`}>{traded ? formatSignedPercent(row.avg_return, 2) : "n/a"}</td>
      <td class="num">{formatNumber(row.t_stat, 2)}</td>
    </tr>
  );
}

function ByStrategy({ rows, onManage }: { rows: StrategyRecord[]; onManage: () => void }) {
  return (
    <section class="card stack sm" aria-labelledby="results-strategy-heading">
      <div class="row between">
        <h2 id="results-strategy-heading">By strategy</h2>
        <button type="button" class="link" onClick={onManage}>
          Manage strategies
        </button>
      </div>
      {rows.length === 0 ? (
        <p class="empty">No strategies yet.</p>
      ) : (
        <ScrollTable label="Results by strategy" tableClass="dense">
          <thead>
            <tr>
              <th scope="col">Strategy</th>
              <th scope="col">Type</th>
              <th scope="col">Status</th>
              <th scope="col" class="num">Round trips</th>
              <th scope="col" class="num">Realized P&amp;L</th>
              <th scope="col" class="num">Win rate</th>
              <th scope="col" class="num">Profit factor</th>
              <th scope="col" class="num">Avg return</th>
              <th scope="col" class="num">t-stat</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row, i) => (
              <StrategyRow key={row.strategy_id ?? `manual-${i}`} row={row} />
            ))}
          </tbody>
        </ScrollTable>
      )}
    </section>
  );
}

function Decisions({ report }: { report: PerformanceReport }) {
  const decisions = Object.entries(report.decisions_30d ?? {});
  const rejections = Object.entries(report.risk_rejections ?? {});
  return (
    <section class="card stack sm" aria-labelledby="results-decisions-heading">
      <h2 id="results-decisions-heading">Decisions, last 30 days</h2>
      {decisions.length === 0 ? (
        <p class="muted">No automated decisions yet.</p>
      ) : (
        <Pairs pairs={decisions.map(([action, n]) => [action === "none" ? "evaluated, no signal" : action, n])} />
      )}
      <h3>Orders the risk engine rejected</h3>
      {rejections.length === 0 ? (
        <p class="muted">None.</p>
      ) : (
        <Pairs pairs={rejections.map(([reason, n]) => [reason.replaceAll("_", " "), n])} />
      )}
    </section>
  );
}

function Track({ record }: { record: TrackRecord | undefined }) {
  return (
    <section class="card stack sm" aria-labelledby="results-track-heading">
      <h2 id="results-track-heading">Signal track record</h2>
      <p class="muted">
        Each quantitative research report logs its stance and the price. After 21 days it is scored against what the
        stock did.
      </p>
      {record ? (
        <>
          <Pairs
            pairs={[
              ["Scored / pending", `${record.scored} / ${record.pending}`],
              ["Share of stocks that rose anyway", formatPercent(record.base_rate_up, 0)],
              ...Object.entries(record.by_provider ?? {}).map(
                ([provider, p]): [string, string] => [
                  `${provider} hit rate`,
                  `${formatPercent(p.hit_rate, 0)} over ${p.scored}${p.reliable ? "" : " (too few to be reliable)"}`,
                ],
              ),
            ]}
          />
          <p class="fine">{record.caveat}</p>
        </>
      ) : (
        <div class="skel" aria-hidden="true" />
      )}
    </section>
  );
}

/** The bot's measured record from its actual fills; the client computes only the drawdown curve. */
export function ResultsView() {
  const { go } = useFrame();
  const performance = useLoad(getPerformance, []);
  const track = useLoad(getTrackRecord, []);
  const report = performance.data;

  if (!report) {
    if (performance.error !== undefined)
      return <LoadFailed error={performance.error} retrying={performance.loading} onRetry={performance.reload} />;
    return <div class="skel" style={{ height: "220px" }} role="status" aria-label="Loading results" />;
  }

  return (
    <div class="stack">
      <div class="alert info">
        <b>Measured, not modelled.</b> Everything here comes from the bot's actual fills. Backtests live in the Strategy
        Lab and are never mixed in. Past results do not guarantee future returns.
      </div>
      <Tiles report={report} />
      <AccountValue report={report} />
      <ByStrategy rows={report.by_strategy ?? []} onManage={() => go("sim")} />
      <div class="pair">
        <Decisions report={report} />
        <Track record={track.data} />
      </div>
      {report.note && <p class="fine">{report.note}</p>}
    </div>
  );
}
