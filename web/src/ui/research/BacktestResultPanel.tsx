import { useMemo } from "preact/hooks";
import type { BacktestResult, BacktestTrade } from "../../client/types/Backtest";
import type { CsvCell } from "../../client/desktop";
import type { ChartSeries } from "../widgets/charts/ChartSeries";
import { LineChart } from "../widgets/charts/LineChart";
import { ExportCsvButton } from "../widgets/ExportCsvButton";
import { formatMoney, formatSignedPercent, trendClass } from "../widgets/format";
import { EdgeVerdictPanel } from "./EdgeVerdictPanel";
import { MetricsTiles } from "./MetricsTiles";

const DEFAULT_TITLE = "Equity curve";

const TRADE_COLUMNS = ["Symbol", "Entry", "Exit", "Shares", "Entry px", "Exit px", "P&L", "Return", "Why exited"];

// Exported as numbers a spreadsheet can sum: P&L in dollars, the return as a fraction.
const tradeRow = (t: BacktestTrade): CsvCell[] => [
  t.symbol,
  t.entry_t,
  t.exit_t,
  t.qty,
  t.entry_px,
  t.exit_px,
  t.pnl,
  t.ret,
  t.reason,
];

export interface BacktestResultPanelProps {
  result: BacktestResult;
  /** Any other title than the default leaves out the header card with the verdict and tiles. */
  title?: string;
}

/** A whole backtest: verdict and tiles, equity and drawdown charts, the trades, warnings and caveats. */
export function BacktestResultPanel({ result, title = DEFAULT_TITLE }: BacktestResultPanelProps) {
  const equity = useMemo<ChartSeries[]>(() => {
    const series: ChartSeries[] = [
      { name: "Strategy", area: true, points: result.equity_curve.map((p) => ({ t: p.t, v: p.equity })) },
    ];
    if (result.benchmark_curve) {
      series.push({
        name: "Benchmark (SPY)",
        color: "--c7",
        dashed: true,
        points: result.benchmark_curve.map((p) => ({ t: p.t, v: p.equity })),
      });
    }
    return series;
  }, [result]);
  const drawdown = useMemo<ChartSeries[]>(
    () => [{ name: "Drawdown", area: true, color: "--bad", points: result.drawdown_curve.map((p) => ({ t: p.t, v: p.dd })) }],
    [result],
  );
  const exits = Object.entries(result.metrics.exits)
    .map(([reason, count]) => `${reason} ${count}`)
    .join(" · ");
  const warned = Object.entries(result.data_quality)
    .filter(([, quality]) => quality.warnings.length > 0)
    .map(([symbol, quality]) => `${symbol}: ${quality.warnings.join(" ")}`);
  const newestFirst = [...result.trades].reverse();

  return (
    <div class="stack">
      {title === DEFAULT_TITLE && (
        <section class="card stack sm" aria-label={result.title}>
          <h2>
            {result.title}
            <span class="chip">
              {result.window.start} to {result.window.end}
            </span>
          </h2>
          <EdgeVerdictPanel verdict={result.metrics.edge_verdict} />
          <MetricsTiles metrics={result.metrics} />
        </section>
      )}
      <section class="card stack sm" aria-label={title}>
        <h2>{title}</h2>
        <LineChart series={equity} height={300} />
        <h3>Drawdown</h3>
        <LineChart series={drawdown} height={130} percent />
      </section>
      <section class="card stack sm" aria-label="Trades">
        <div class="row between">
          <h2>
            Trades <span class="chip">{result.trades.length} shown</span>
            <span class="fine">exits: {exits}</span>
          </h2>
          {newestFirst.length > 0 && (
            <ExportCsvButton view="backtest_trades" columns={TRADE_COLUMNS} rows={() => newestFirst.map(tradeRow)} />
          )}
        </div>
        <div class="scroll tradebox" tabIndex={0} role="region" aria-label="Trades list">
          <table class="dense">
            <thead>
              <tr>
                <th scope="col">Symbol</th>
                <th scope="col">Entry</th>
                <th scope="col">Exit</th>
                <th scope="col" class="num">Shares</th>
                <th scope="col" class="num">Entry px</th>
                <th scope="col" class="num">Exit px</th>
                <th scope="col" class="num">P&amp;L</th>
                <th scope="col" class="num">Return</th>
                <th scope="col">Why exited</th>
              </tr>
            </thead>
            <tbody>
              {newestFirst.map((trade, i) => (
                <tr key={i}>
                  <td>
                    <b>{trade.symbol}</b>
                  </td>
                  <td>{trade.entry_t}</td>
                  <td>{trade.exit_t}</td>
                  <td class="num">{trade.qty}</td>
                  <td class="num">{trade.entry_px.toFixed(2)}</td>
                  <td class="num">{trade.exit_px.toFixed(2)}</td>
                  <td class={`num ${trendClass(trade.pnl)}`}>{formatMoney(trade.pnl, 2)}</td>
                  <td class={`num ${trendClass(trade.ret)}`}>{formatSignedPercent(trade.ret, 2)}</td>
                  <td class="muted">{trade.reason}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        {warned.length > 0 && (
          <div class="alert warn">
            <b>Data quality:</b> {warned.join(" ")}
          </div>
        )}
        {result.caveats.length > 0 && (
          <ul class="facts fine">
            {result.caveats.map((caveat, i) => (
              <li key={i}>{caveat}</li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
