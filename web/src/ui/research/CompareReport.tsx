import { useMemo } from "preact/hooks";
import type { CompareResult } from "../../client/types/StrategyLab";
import type { ChartSeries } from "../widgets/charts/ChartSeries";
import { LineChart } from "../widgets/charts/LineChart";
import { formatNumber, formatPercent, formatSignedPercent, trendClass } from "../widgets/format";
import { ScrollTable } from "../widgets/ScrollTable";

function edgeChip(level: string): string {
  return level === "evidence" ? "chip ok flush" : level === "weak" ? "chip warnc flush" : "chip flush";
}

/** Each strategy on the same data: the equity curves together, and their figures side by side. */
export function CompareReport({ result }: { result: CompareResult }) {
  const series = useMemo<ChartSeries[]>(() => {
    const lines: ChartSeries[] = result.rows.map((row) => ({
      name: row.title,
      points: row.equity_curve.map((p) => ({ t: p.t, v: p.equity })),
    }));
    if (result.benchmark_curve) {
      lines.push({
        name: "Benchmark",
        color: "--c7",
        dashed: true,
        points: result.benchmark_curve.map((p) => ({ t: p.t, v: p.equity })),
      });
    }
    return lines;
  }, [result]);
  const benchmark = result.rows[0]?.metrics.benchmark;
  return (
    <section class="card stack sm" aria-labelledby="compare-heading">
      <h2 id="compare-heading">Strategy comparison</h2>
      <LineChart series={series} height={300} />
      <ScrollTable label="Comparison table" tableClass="dense">
        <thead>
          <tr>
            <th scope="col">Strategy</th>
            <th scope="col" class="num">Return</th>
            <th scope="col" class="num">Sharpe</th>
            <th scope="col" class="num">Sortino</th>
            <th scope="col" class="num">Max DD</th>
            <th scope="col" class="num">Trades</th>
            <th scope="col" class="num">Win rate</th>
            <th scope="col" class="num">PF</th>
            <th scope="col" class="num">P(Sharpe&gt;0)</th>
            <th scope="col">Edge</th>
          </tr>
        </thead>
        <tbody>
          {result.rows.map((row) => {
            const m = row.metrics;
            return (
              <tr key={row.strategy}>
                <td>
                  <b>{row.title}</b>
                </td>
                <td class={`num ${trendClass(m.total_return)}`}>{formatSignedPercent(m.total_return, 1)}</td>
                <td class="num">{formatNumber(m.sharpe, 2)}</td>
                <td class="num">{formatNumber(m.sortino, 2)}</td>
                <td class="num">{formatPercent(m.max_drawdown, 1)}</td>
                <td class="num">{m.trades}</td>
                <td class="num">{formatPercent(m.win_rate, 0)}</td>
                <td class="num">{formatNumber(m.profit_factor, 2)}</td>
                <td class="num">{formatPercent(m.psr, 0)}</td>
                <td>
                  <span class={edgeChip(m.edge_verdict.level)}>{m.edge_verdict.level}</span>
                </td>
              </tr>
            );
          })}
          {benchmark && (
            <tr>
              <td class="muted">Benchmark (buy and hold)</td>
              <td class="num">{formatSignedPercent(benchmark.total_return, 1)}</td>
              <td class="num">{formatNumber(benchmark.sharpe, 2)}</td>
              <td />
              <td class="num">{formatPercent(benchmark.max_drawdown, 1)}</td>
              <td colSpan={5} />
            </tr>
          )}
        </tbody>
      </ScrollTable>
      <p class="fine">
        {result.note} In-sample comparison: picking the winner from this table and trading it is exactly how overfitting
        happens. Confirm with walk-forward.
      </p>
    </section>
  );
}
