import { useMemo } from "preact/hooks";
import type { SimRunResult, SimStock } from "../../client/types/SimLab";
import { Field } from "../widgets/Field";
import { SelectField } from "../widgets/SelectField";
import { StatTile } from "../widgets/StatTile";
import { LineChart } from "../widgets/charts/LineChart";
import type { ChartSeries } from "../widgets/charts/ChartSeries";
import { PriceChart } from "../widgets/charts/PriceChart";
import { formatMoney, formatNumber, formatPercent, formatSignedPercent, trendClass } from "../widgets/format";
import {
  FILTER_CHOICES,
  IDLE_CHOICES,
  RISK_CHOICES,
  SIM_STRATEGIES,
  STYLE_CHOICES,
  reasonText,
  tradeMarks,
} from "./simForm";
import { useSimLab } from "./useSimLab";
import { ScrollTable } from "../widgets/ScrollTable";

const thousands = new Intl.NumberFormat();

function Tiles({ result }: { result: SimRunResult }) {
  const m = result.metrics;
  if (!m) return null;
  return (
    <div class="kpis">
      <StatTile
        label="Ending value"
        value={formatMoney(result.capital * (1 + m.total_return), 0)}
        sub={`started with ${formatMoney(result.capital, 0)}`}
      />
      <StatTile
        label="Bot return"
        value={formatSignedPercent(m.total_return, 1)}
        sub={`whole fake market ${formatSignedPercent(result.market_return, 1)}`}
        cls={trendClass(m.total_return)}
      />
      <StatTile label="Win rate" value={formatPercent(m.win_rate, 0)} sub={`${result.trade_count} trades`} />
      <StatTile
        label="Profit factor"
        value={m.profit_factor === null ? "n/a" : formatNumber(m.profit_factor, 2)}
        sub="money won / money lost"
      />
      <StatTile
        label="Worst drop"
        value={formatPercent(m.max_drawdown, 1)}
        sub={`${m.max_drawdown_days} days`}
        cls="down"
      />
      <StatTile
        label="Sharpe ratio"
        value={formatNumber(m.sharpe, 2)}
        sub={`${result.window.start} to ${result.window.end}`}
      />
    </div>
  );
}

function StockRow({ stock, selected, onSelect }: { stock: SimStock; selected: boolean; onSelect: () => void }) {
  return (
    <tr
      class={selected ? "click sel" : "click"}
      tabIndex={0}
      aria-selected={selected}
      onClick={onSelect}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          onSelect();
        }
      }}
    >
      <td>
        <b>{stock.symbol}</b>
      </td>
      <td class="muted">{stock.name}</td>
      <td title={stock.description}>{stock.personality}</td>
      <td class={`num ${trendClass(stock.stock_return)}`}>{formatSignedPercent(stock.stock_return, 1)}</td>
      <td class="num">
        {stock.trades}
        {stock.open ? " (holding)" : ""}
      </td>
      <td class="num">{stock.wins}</td>
      <td class={`num ${trendClass(stock.bot_pnl)}`}>{formatMoney(stock.bot_pnl, 0)}</td>
    </tr>
  );
}

/** The operators' laboratory: the bot trades a made-up market with play money, and the outcome is shown. */
export function SimLabView() {
  const lab = useSimLab();
  const { inputs, setInputs, busy, error, shown, selected, chart } = lab;
  const result = shown?.result ?? null;

  const curves = useMemo<ChartSeries[]>(
    () =>
      result
        ? [
            { name: "Bot", area: true, points: result.equity_curve.map((p) => ({ t: p.t, v: p.equity })) },
            {
              name: "Own every fake stock",
              dashed: true,
              points: result.market_curve.map((p) => ({ t: p.t, v: p.equity })),
            },
          ]
        : [],
    [result],
  );
  // The chart's own list of the stock's trades is complete; the run's may hold only the latest.
  const marks = useMemo(
    () => (selected && chart ? tradeMarks(chart.trades ?? result?.trades ?? [], selected) : []),
    [selected, chart, result],
  );
  const stock = result?.stocks.find((s) => s.symbol === selected);
  const received = result?.trades.length ?? 0;
  const newestFirst = useMemo(() => (result ? [...result.trades].reverse() : []), [result]);

  return (
    <div class="stack simlab">
      <div class="alert info">
        <b>Made-up market, play money.</b> Only you can see this page. The stocks below are invented and their prices
        are generated, so nothing here is real or touches your broker. Each run uses the same backtester the real bot
        is tested with.
      </div>

      <form
        class="card stack"
        aria-label="Simulation settings"
        // The bounds are hints: whatever is typed is sent, and the service judges it.
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          lab.run();
        }}
      >
        <div class="grid3">
          <SelectField
            label="Strategy"
            value={inputs.strategy}
            onValue={(strategy) => setInputs({ strategy })}
            options={SIM_STRATEGIES}
          />
          <Field
            label="Starting money"
            type="number"
            min={10000}
            step={100000}
            value={inputs.capital}
            onValue={(capital) => setInputs({ capital })}
          />
          <Field
            label="Fake stocks"
            type="number"
            min={4}
            max={30}
            value={inputs.n_stocks}
            onValue={(n_stocks) => setInputs({ n_stocks })}
          />
          <Field
            label="Years"
            type="number"
            min={2}
            max={10}
            value={inputs.years}
            onValue={(years) => setInputs({ years })}
          />
          <Field
            label="Market number"
            type="number"
            min={1}
            value={inputs.seed}
            onValue={(seed) => setInputs({ seed })}
          />
          <SelectField
            label="Risk per trade (% of account)"
            value={inputs.risk_pct}
            onValue={(risk_pct) => setInputs({ risk_pct })}
            options={RISK_CHOICES}
          />
          <SelectField
            label="Selling style"
            value={inputs.style}
            onValue={(style) => setInputs({ style })}
            options={STYLE_CHOICES}
          />
          <SelectField
            label="Idle cash"
            value={inputs.park_idle}
            onValue={(park_idle) => setInputs({ park_idle })}
            options={IDLE_CHOICES}
          />
          <SelectField
            label="Market filter"
            value={inputs.market_filter}
            onValue={(market_filter) => setInputs({ market_filter })}
            options={FILTER_CHOICES}
          />
        </div>
        <div class="row wrap simlab-actions">
          <button type="submit" class="btn primary" disabled={busy}>
            {busy ? "Trading..." : "Run the bot"}
          </button>
          <button type="button" class="btn" disabled={busy} onClick={lab.newMarket}>
            New made-up market
          </button>
          <span class="fine">
            The same market number always makes the same market, so you can rerun it after changing the strategy.
          </span>
        </div>
        {busy && (
          <p class="muted" role="status">
            Making the market and letting the bot trade it…
          </p>
        )}
        {error && (
          <div class="alert err" role="alert">
            {error}
          </div>
        )}
      </form>

      {result && (
        <>
          <Tiles result={result} />

          <section class="card stack sm" aria-label="How the bot did">
            <h2>How the bot did</h2>
            <ul class="review">
              {result.review.map((text, i) => (
                <li key={i}>{text}</li>
              ))}
            </ul>
          </section>

          <section class="card stack sm" aria-label="Bot vs owning the whole fake market">
            <h2>Bot vs owning the whole fake market</h2>
            <LineChart series={curves} height={260} />
          </section>

          <section class="card stack sm" aria-label="The made-up stocks">
            <h2>
              The made-up stocks <span class="chip">fake</span>
            </h2>
            <ScrollTable label="Stocks list" tableClass="dense click">
              <thead>
                <tr>
                  <th scope="col">Ticker</th>
                  <th scope="col">Company</th>
                  <th scope="col">Personality</th>
                  <th scope="col" class="num">Stock did</th>
                  <th scope="col" class="num">Bot trades</th>
                  <th scope="col" class="num">Wins</th>
                  <th scope="col" class="num">Bot made</th>
                </tr>
              </thead>
              <tbody>
                {result.stocks.map((s) => (
                  <StockRow
                    key={s.symbol}
                    stock={s}
                    selected={s.symbol === selected}
                    onSelect={() => lab.select(s.symbol)}
                  />
                ))}
              </tbody>
            </ScrollTable>
            <p class="fine">
              Click a stock to see its chart with the bot's buys (B) and sells (TP = profit target, SL = stop loss, S =
              exit rule).
            </p>
          </section>

          {selected && (
            <section class="card stack sm" aria-label={`${selected} chart`}>
              <h2>
                {selected} <span class="chip">fake</span> {stock && <span class="muted">{stock.description}</span>}
              </h2>
              {chart ? (
                <PriceChart rows={chart.rows} height={360} marks={marks} />
              ) : (
                <div class="skel" style={{ height: "360px" }} role="status" aria-label={`Loading the ${selected} chart`} />
              )}
            </section>
          )}

          <section class="card stack sm" aria-label="Every trade">
            <h2>
              Every trade ({result.trade_count}
              {result.trade_count > received ? `, latest ${received} shown` : ""})
            </h2>
            <ScrollTable label="Trades list" tableClass="dense" boxClass="simlab-trades">
              <thead>
                <tr>
                  <th scope="col">Ticker</th>
                  <th scope="col">Bought</th>
                  <th scope="col">Sold</th>
                  <th scope="col" class="num">Shares</th>
                  <th scope="col" class="num">Buy</th>
                  <th scope="col" class="num">Sell</th>
                  <th scope="col" class="num">Result</th>
                  <th scope="col" class="num">%</th>
                  <th scope="col">Why it sold</th>
                </tr>
              </thead>
              <tbody>
                {newestFirst.map((t, i) => (
                  <tr key={i}>
                    <td>
                      <b>{t.symbol}</b>
                    </td>
                    <td>{t.entry_t}</td>
                    <td>{t.exit_t}</td>
                    <td class="num">{thousands.format(t.qty)}</td>
                    <td class="num">{t.entry_px.toFixed(2)}</td>
                    <td class="num">{t.exit_px.toFixed(2)}</td>
                    <td class={`num ${trendClass(t.pnl)}`}>{formatMoney(t.pnl, 0)}</td>
                    <td class={`num ${trendClass(t.ret)}`}>{formatSignedPercent(t.ret, 1)}</td>
                    <td class="muted">{reasonText(t.reason)}</td>
                  </tr>
                ))}
              </tbody>
            </ScrollTable>
          </section>
        </>
      )}
    </div>
  );
}
