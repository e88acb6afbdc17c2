import { useCallback, useEffect, useMemo, useState } from "preact/hooks";
import { listConnections } from "../../client/brokers";
import { getEngineSummary } from "../../client/engine";
import { getPerformance } from "../../client/results";
import { getConnectionPortfolio } from "../../client/holdings";
import { analyzeSymbol } from "../../client/quant";
import type { AnalysisReport } from "../../client/types/AnalysisReport";
import type { EngineSummary } from "../../client/types/Engine";
import type { ConnectionPortfolio } from "../../client/types/Holdings";
import { listWatchlists } from "../../client/watchlists";
import { useFrame } from "../frame/useFrame";
import { LineChart } from "../widgets/charts/LineChart";
import { formatMoney, trendClass } from "../widgets/format";
import { useLoad } from "../widgets/useLoad";
import { ApprovalsPanel } from "../bot/ApprovalsPanel";
import { feedTrouble, greetingFor, nameFromEmail, signalTickers, verdict } from "./homeText";
import { FailedLoad, type Loading } from "../widgets/LoadFailed";

/** The broker account Home shows: a real-money one first, among the active ones the bot may trade. */
type BrokerAccount = { label: string; realMoney: boolean; portfolio: ConnectionPortfolio } | null;

async function loadBrokerAccount(): Promise<BrokerAccount> {
  const usable = (await listConnections()).filter((c) => c.status === "active" && c.can_trade);
  const chosen = usable.find((c) => c.real_money) ?? usable[0];
  if (!chosen) return null;
  return { label: chosen.label, realMoney: chosen.real_money, portfolio: await getConnectionPortfolio(chosen.id) };
}

type Signal = { symbol: string; report: AnalysisReport | "failed" | undefined };

/** The tickers, then each one's analysis, strictly one after another, until the view goes. */
function useSignals(): { signals: Signal[] | null; failed: Loading } {
  const [signals, setSignals] = useState<Signal[] | null>(null);
  // The watchlists' failure (the tickers are unknown then), and a Retry that asks again.
  const [error, setError] = useState<unknown>(undefined);
  const [round, setRound] = useState(0);
  useEffect(() => {
    let shown = true;
    void (async () => {
      let tickers: string[];
      try {
        tickers = signalTickers(await listWatchlists());
      } catch (failure) {
        if (shown) setError(failure);
        return;
      }
      if (!shown) return;
      setError(undefined);
      setSignals(tickers.map((symbol) => ({ symbol, report: undefined })));
      for (const [index, symbol] of tickers.entries()) {
        // A view that is gone asks nothing more.
        if (!shown) return;
        let report: AnalysisReport | "failed";
        try {
          report = await analyzeSymbol(symbol);
        } catch {
          report = "failed";
        }
        if (!shown) return;
        setSignals((list) => list && list.map((s, i) => (i === index ? { symbol, report } : s)));
      }
    })();
    return () => {
      shown = false;
    };
  }, [round]);
  const retry = useCallback(() => setRound((r) => r + 1), []);
  return { signals, failed: { error, loading: false, reload: retry } };
}

function StatusLine({ go, summary, positions }: { go: (tab: "sim") => void; summary: EngineSummary | undefined; positions: number }) {
  if (!summary) return <p class="lead">Checking on the bot...</p>;
  const n = summary.active_strategies?.length ?? 0;
  const trouble = feedTrouble(summary) ? " One of the data feeds is having trouble, so some numbers may be late." : "";
  if (n === 0)
    return (
      <p class="lead">
        The bot is idle.{" "}
        <button type="button" class="link" onClick={() => go("sim")}>
          Turn on a strategy
        </button>{" "}
        to put it to work.{trouble}
      </p>
    );
  const holding =
    positions > 0 ? ` and holding ${String(positions)} ${positions > 1 ? "stocks" : "stock"}` : " and holding nothing right now";
  return (
    <p class="lead">
      The bot is running {n} {n > 1 ? "strategies" : "strategy"}
      {holding}.{trouble}
    </p>
  );
}

/** The first screen after sign-in: greeting, what the bot is doing, the broker balance, signals and the account value. */
export function HomeView() {
  const { me, go, open } = useFrame();
  const engine = useLoad(getEngineSummary, []);
  const performance = useLoad(getPerformance, []);
  const broker = useLoad(loadBrokerAccount, []);
  const { signals, failed: signalsFailed } = useSignals();

  const account = broker.data;
  const positions = account?.portfolio.positions ?? [];
  const figures = account?.portfolio.account;
  // One series per answer: a new array at every render (each signal that comes in) would
  // have the chart drop and redraw its content every time.
  const curve = useMemo(() => performance.data?.equity_curve ?? [], [performance.data]);
  const valueSeries = useMemo(
    () => [{ name: "Account value", area: true, points: curve.map((p) => ({ t: p.day, v: p.equity })) }],
    [curve],
  );

  return (
    <div class="home">
      <h1 class="hello">
        {greetingFor(new Date().getHours())}, {nameFromEmail(me.email)}.
      </h1>
      {engine.error !== undefined && !engine.data ? (
        <FailedLoad load={engine} what="the bot's status" />
      ) : (
        <StatusLine go={go} summary={engine.data} positions={positions.length} />
      )}

      {broker.error !== undefined ? (
        <FailedLoad load={broker} what="your broker account" />
      ) : account === undefined ? (
        <div class="skel" style={{ height: "96px" }} role="status" aria-label="Loading your broker account" />
      ) : account ? (
        <section aria-label="Broker account" class="stack sm">
          <div class="tiles3">
            <div class="card">
              <div class="muted">
                {account.label} ({account.realMoney ? "real money" : "practice"})
              </div>
              <div class="big">{formatMoney(figures?.equity, 0)}</div>
            </div>
            <div class="card">
              <div class="muted">Today</div>
              <div class={`big ${trendClass(figures?.day_pnl)}`}>{formatMoney(figures?.day_pnl, 0)}</div>
            </div>
            <div class="card">
              <div class="muted">Cash ready to use</div>
              <div class="big">{formatMoney(figures?.cash, 0)}</div>
            </div>
          </div>
          {positions.length > 0 && (
            <p class="fine">Holding {positions.map((p) => `${p.symbol} (${String(p.qty)})`).join(", ")}</p>
          )}
        </section>
      ) : (
        <section class="card stack sm" aria-labelledby="home-connect">
          <h2 id="home-connect">Connect your broker</h2>
          <p class="muted">
            Selmora trades through your own brokerage account. Connect one and this screen shows its balance, today's
            result and what the bot holds.
          </p>
          <div>
            <button type="button" class="btn primary" onClick={() => go("brokers")}>
              Connect a broker
            </button>
          </div>
        </section>
      )}

      <ApprovalsPanel compact />

      <section class="card stack" aria-labelledby="home-signals">
        <div class="row between">
          <h2 id="home-signals">What the bot sees today</h2>
          <button type="button" class="link" onClick={() => go("watchlists")}>
            Change stocks
          </button>
        </div>
        <FailedLoad load={signalsFailed} what="your watchlists" />
        <div class="sigs">
          {(signals ?? []).map(({ symbol, report }) => {
            const v = verdict(report);
            const layers = report && report !== "failed" && report.ok ? (report.core?.layers ?? null) : null;
            return (
              <button type="button" key={symbol} class="sig" onClick={() => open(symbol)}>
                <b>{symbol}</b>
                <span class={v.cls ? `v ${v.cls}` : "v"}>{v.text}</span>
                {layers && (
                  <span class="pips" role="img" aria-label="checks passed">
                    {layers.map((l, i) => (
                      <i key={`${l.layer}:${String(i)}`} class={l.passed ? "on" : undefined} title={`${l.layer}: ${l.detail}`} />
                    ))}
                  </span>
                )}
              </button>
            );
          })}
        </div>
        <p class="fine">
          Each dot is one math check (trend, statistics, factor score, agreement, past results). The bot only buys when all
          of them pass, and the risk engine still has the final say.
        </p>
      </section>

      <section class="card stack" aria-labelledby="home-value">
        <div class="row between">
          <h2 id="home-value">Account value over time</h2>
          <button type="button" class="link" onClick={() => go("performance")}>
            Details
          </button>
        </div>
        {performance.error !== undefined ? (
          <FailedLoad load={performance} what="the account value" />
        ) : !performance.data ? (
          <p class="muted">Loading...</p>
        ) : curve.length < 2 ? (
          <p class="muted">The chart fills in once the bot has run for a couple of days.</p>
        ) : (
          <LineChart height={220} series={valueSeries} />
        )}
      </section>
    </div>
  );
}
