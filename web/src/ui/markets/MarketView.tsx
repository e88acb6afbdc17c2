import { useMemo, useState } from "preact/hooks";
import { getCalendar, getIndices } from "../../client/market";
import type { MarketCalendar } from "../../client/types/MarketCalendar";
import type { Quote } from "../../client/types/Quote";
import { LineChart } from "../widgets/charts/LineChart";
import { formatSignedPercent, trendClass } from "../widgets/format";
import { LoadFailed } from "../widgets/LoadFailed";
import { StatTile } from "../widgets/StatTile";
import { useLoad } from "../widgets/useLoad";
import { marketIndexes, PERIODS, rebasedSeries, type Period } from "./marketIndexes";
import { ScreenerPanel } from "./ScreenerPanel";
import { useIndexHistories } from "./useIndexHistories";

const ZERO_BAND = [0];

function fundSub(quote: Quote | undefined) {
  const change = quote?.change_pct;
  if (typeof change !== "number") return "";
  return <span class={trendClass(change)}>{formatSignedPercent(change / 100, 2)} today</span>;
}

/** The session tile's under-line: holiday first, then today's close, else the next session. */
export function sessionLine(calendar: MarketCalendar | undefined): string {
  if (!calendar) return "";
  if (calendar.holiday) return `Holiday: ${calendar.holiday}`;
  if (calendar.trading_day) return `closes ${calendar.close} ET${calendar.early_close ? " (early)" : ""}`;
  return `next: ${calendar.next_trading_day}`;
}

/** The US market on one screen: index funds, the session, the period chart, holidays and the screener. */
export function MarketView() {
  const indices = useLoad(getIndices, []);
  const calendarLoad = useLoad(getCalendar, []);
  const calendar = calendarLoad.data;
  const [period, setPeriod] = useState<Period>("6mo");
  const histories = useIndexHistories(period);
  const series = useMemo(() => rebasedSeries(histories.bars), [histories.bars]);
  // The tiles' two calls fail and come back together: one message, one Retry for both.
  const tilesError = indices.error ?? calendarLoad.error;
  const retryTiles = () => {
    if (indices.error !== undefined) indices.reload();
    if (calendarLoad.error !== undefined) calendarLoad.reload();
  };
  // A tile without its figure: still asking, or given up until Retry.
  const missing = (failed: boolean) => (failed ? "—" : "...");
  const holidays = calendar?.upcoming_holidays ?? [];
  // One element for the view's life: the screener has no inputs from the view, and the
  // renders of each fund's arrival then pass it by.
  const screener = useMemo(() => <ScreenerPanel />, []);

  return (
    <div class="stack">
      {tilesError !== undefined && (
        <LoadFailed error={tilesError} what="the index prices" retrying={indices.loading || calendarLoad.loading} onRetry={retryTiles} />
      )}
      <div class="kpis">
        {marketIndexes.map((fund) => {
          const quote = indices.data?.[fund.symbol];
          const price = quote?.price;
          return (
            <StatTile
              key={fund.symbol}
              label={`${fund.name} · ${fund.symbol}`}
              value={typeof price === "number" ? `$${price.toFixed(2)}` : missing(indices.error !== undefined)}
              sub={fundSub(quote)}
            />
          );
        })}
        <StatTile
          label="Session"
          value={calendar ? (calendar.open_now ? "Open" : "Closed") : missing(calendarLoad.error !== undefined)}
          cls={calendar?.open_now ? "up" : undefined}
          sub={sessionLine(calendar)}
        />
      </div>

      <section class="card" aria-labelledby="market-perf">
        <div class="row between wrap">
          <h2 id="market-perf">Index performance</h2>
          <div class="seg" role="group" aria-label="Period">
            {PERIODS.map((p) => (
              <button key={p} type="button" class={p === period ? "on" : ""} aria-pressed={p === period} onClick={() => setPeriod(p)}>
                {p}
              </button>
            ))}
          </div>
        </div>
        {histories.error !== undefined && !histories.loading && (
          <LoadFailed error={histories.error} what="the index history" retrying={false} onRetry={histories.retry} />
        )}
        <LineChart series={series} height={300} percent bands={ZERO_BAND} />
        <p class="fine">
          Index ETFs, rebased to 0% at the start of the period. Prices are delayed and come from a development data source.
        </p>
      </section>

      {holidays.length > 0 && (
        <section class="card tight" aria-labelledby="market-holidays">
          <h3 id="market-holidays">Upcoming market holidays</h3>
          <div class="row wrap">
            {holidays.map((h) => (
              <span key={`${h.date} ${h.name}`} class="chip">
                {h.date} · {h.name}
              </span>
            ))}
          </div>
        </section>
      )}

      <section class="card" aria-labelledby="market-screener">
        <h2 id="market-screener">Screener</h2>
        <p class="fine">63 large US stocks; click a row to open it in the Quantitative Engine</p>
        {screener}
      </section>
    </div>
  );
}
