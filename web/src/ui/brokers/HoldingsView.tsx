import { useEffect, useState } from "preact/hooks";
import { getPortfolioRisk, getPracticePortfolio, getWallet } from "../../client/holdings";
import type { PortfolioRisk, PracticePortfolio, Wallet } from "../../client/types/Holdings";
import { useFrame } from "../frame/useFrame";
import { formatMoney, formatNumber, formatPercent, formatSignedPercent, trendClass } from "../widgets/format";
import { ExportCsvButton } from "../widgets/ExportCsvButton";
import { FailedLoad, type Loading } from "../widgets/LoadFailed";
import { StatTile } from "../widgets/StatTile";
import { TabStrip, tabPanelProps } from "../widgets/TabStrip";
import { UpgradePrompt } from "../widgets/UpgradePrompt";
import { useLoad, type Load } from "../widgets/useLoad";
import { ScrollTable } from "../widgets/ScrollTable";
import { CLOSED_COLUMNS, OPEN_COLUMNS, closedRows, openRows, share } from "./holdingsExport";

type PositionsTab = "open" | "closed";


// A part whose load failed shows the failure with its Retry in its place: never an empty
// list, nor a skeleton that waits on nothing.
const failedPart = (load: Loading, what: string) => (load.error !== undefined ? <FailedLoad load={load} what={what} /> : null);

function BrokerAccounts({ wallet, onBrokers }: { wallet: Load<Wallet | null>; onBrokers: () => void }) {
  const accounts = (wallet.data?.accounts ?? []).filter((a) => a.id !== "paper" && a.provider !== "paper");
  return (
    <section class="card stack" aria-labelledby="holdings-brokers">
      <div class="row between">
        <h2 id="holdings-brokers">Your broker accounts</h2>
        <button type="button" class="link" onClick={onBrokers}>
          Broker connections
        </button>
      </div>
      {failedPart(wallet, "your broker accounts") ??
        (!wallet.data ? (
          <div class="skel" style={{ height: "60px" }} role="status" aria-label="Loading your broker accounts" />
        ) : accounts.length === 0 ? (
        <p class="muted">No broker connected yet. Connect one under Brokers and the bot can trade it.</p>
      ) : (
        <ScrollTable label="Broker accounts table" tableClass="dense">
          <thead>
            <tr>
              <th scope="col">Account</th>
              <th scope="col">Type</th>
              <th scope="col" class="num">Equity</th>
              <th scope="col" class="num">Cash</th>
              <th scope="col" class="num">Positions</th>
            </tr>
          </thead>
          <tbody>
            {accounts.map((a) => (
              <tr key={String(a.id)}>
                <td>
                  <b>{a.label}</b>
                  {a.error && <span class="down"> ({a.error})</span>}
                </td>
                <td>
                  {a.real_money ? (
                    <span class="chip live">real account at your broker</span>
                  ) : (
                    <span class="chip paper">broker practice</span>
                  )}
                </td>
                <td class="num">{formatMoney(a.equity)}</td>
                <td class="num">{formatMoney(a.cash)}</td>
                <td class="num">{(a.positions ?? []).length}</td>
              </tr>
            ))}
          </tbody>
        </ScrollTable>
      ))}
    </section>
  );
}

function OpenPositions({ p, onOpen }: { p: PracticePortfolio; onOpen: (symbol: string) => void }) {
  if (p.positions.length === 0) return <p class="empty">No open practice positions.</p>;
  return (
    <ScrollTable label="Open practice positions" tableClass="dense click">
      <thead>
        <tr>
          <th scope="col">Symbol</th>
          <th scope="col" class="num">Shares</th>
          <th scope="col" class="num">Avg cost</th>
          <th scope="col" class="num">Price</th>
          <th scope="col" class="num">Value</th>
          <th scope="col" class="num">Weight</th>
          <th scope="col" class="num">Unrealized</th>
          <th scope="col" class="num">%</th>
          <th scope="col">Opened</th>
        </tr>
      </thead>
      <tbody>
        {p.positions.map((pos) => (
          <tr
            key={`${pos.symbol}:${pos.opened_day}`}
            class="click"
            tabIndex={0}
            onClick={() => onOpen(pos.symbol)}
            onKeyDown={(e) => {
              if (e.key === "Enter" || e.key === " ") {
                e.preventDefault();
                onOpen(pos.symbol);
              }
            }}
          >
            <td>
              <b>{pos.symbol}</b>
            </td>
            <td class="num">{pos.qty}</td>
            <td class="num">{formatNumber(pos.avg_price, 2)}</td>
            <td class="num">
              {formatNumber(pos.price, 2)}
              {!pos.price_is_live && <span class="fine"> (no quote)</span>}
            </td>
            <td class="num">{formatMoney(pos.value)}</td>
            <td class="num">{formatPercent(share(pos.value, p.equity), 1)}</td>
            <td class={`num ${trendClass(pos.unrealized)}`}>{formatMoney(pos.unrealized)}</td>
            <td class={`num ${trendClass(pos.unrealized_pct)}`}>{formatSignedPercent(pos.unrealized_pct, 2)}</td>
            <td class="muted">{pos.opened_day}</td>
          </tr>
        ))}
      </tbody>
    </ScrollTable>
  );
}

function ClosedPositions({ p }: { p: PracticePortfolio }) {
  if (p.closed_positions.length === 0) return <p class="empty">No closed practice positions yet.</p>;
  const s = p.closed_stats;
  return (
    <div class="stack">
      <div class="kpis">
        <StatTile label="Win rate" value={formatPercent(s.win_rate, 0)} />
        <StatTile
          label="Profit factor"
          value={s.profit_factor === null || s.profit_factor === undefined ? "n/a" : formatNumber(s.profit_factor, 2)}
        />
        <StatTile label="Avg return per trade" value={formatSignedPercent(s.avg_return, 2)} cls={trendClass(s.avg_return)} />
        <StatTile label="Best / worst" value={`${formatSignedPercent(s.best, 1)} / ${formatSignedPercent(s.worst, 1)}`} />
      </div>
      <ScrollTable label="Closed practice positions" tableClass="dense">
        <thead>
          <tr>
            <th scope="col">Symbol</th>
            <th scope="col">Strategy</th>
            <th scope="col">Opened</th>
            <th scope="col">Closed</th>
            <th scope="col" class="num">Shares</th>
            <th scope="col" class="num">Entry</th>
            <th scope="col" class="num">Exit</th>
            <th scope="col" class="num">Realized</th>
            <th scope="col" class="num">Return</th>
          </tr>
        </thead>
        <tbody>
          {p.closed_positions.map((t, i) => (
            <tr key={`${t.symbol}:${t.exit_t}:${String(i)}`}>
              <td>
                <b>{t.symbol}</b>
              </td>
              <td class="muted">{t.strategy}</td>
              <td>{t.entry_t.slice(0, 10)}</td>
              <td>{t.exit_t.slice(0, 10)}</td>
              <td class="num">{t.qty}</td>
              <td class="num">{formatNumber(t.entry_px, 2)}</td>
              <td class="num">{formatNumber(t.exit_px, 2)}</td>
              <td class={`num ${trendClass(t.pnl)}`}>{formatMoney(t.pnl)}</td>
              <td class={`num ${trendClass(t.ret)}`}>{formatSignedPercent(t.ret, 2)}</td>
            </tr>
          ))}
        </tbody>
      </ScrollTable>
    </div>
  );
}

function RiskCard({ allowed, load, onPlans }: { allowed: boolean; load: Load<PortfolioRisk | null>; onPlans: () => void }) {
  const risk = load.data;
  let body;
  if (!allowed) body = <UpgradePrompt feature="Portfolio risk analytics" plan="Pro" onGoToPlans={onPlans} />;
  else if (load.error !== undefined) body = failedPart(load, "the portfolio risk");
  else if (!risk) body = <div class="skel" style={{ height: "90px" }} role="status" aria-label="Loading portfolio risk" />;
  else if (risk.note !== undefined) body = <p class="muted">{risk.note}</p>;
  else {
    const c = risk.concentration ?? {};
    body = (
      <>
        <div class="kpis">
          <StatTile label="Volatility (annual)" value={formatPercent(risk.vol_annual, 1)} sub="of current holdings" />
          <StatTile
            label="1-day VaR (95%)"
            value={formatPercent(risk.var95_1d_parametric, 2)}
            sub={risk.var95_1d_usd ? formatMoney(risk.var95_1d_usd, 0) : "parametric"}
          />
          <StatTile
            label="1-day CVaR (95%)"
            value={formatPercent(risk.cvar95_1d_historical, 2)}
            sub="average of the worst 5% of days"
          />
          <StatTile label="Beta vs SPY" value={formatNumber(risk.beta, 2)} />
          <StatTile
            label="Effective positions"
            value={formatNumber(c.effective_positions, 1)}
            sub={`largest: ${c.largest ?? ""} ${formatPercent(c.largest_weight, 0)}`}
          />
          <StatTile label="Invested" value={formatPercent(risk.invested_fraction, 0)} />
        </div>
        <p class="fine">A what-if on today's holdings using their last year of daily returns; not a prediction of losses.</p>
      </>
    );
  }
  return (
    <section class="card stack" aria-labelledby="holdings-risk">
      <h2 id="holdings-risk">Portfolio risk</h2>
      {body}
    </section>
  );
}

/** What the bot holds: the broker accounts, the old practice account's history, and the risk of today's holdings. */
export function HoldingsView() {
  const { me, go, open } = useFrame();
  const riskAllowed = me.features.portfolio_risk;
  const [tab, setTab] = useState<PositionsTab>("open");
  const portfolio = useLoad(getPracticePortfolio, [], { keep: true });
  // Each arrival of the portfolio starts the wallet and the risk, which do not wait for each other.
  const [round, setRound] = useState(0);
  useEffect(() => {
    if (portfolio.data) setRound((r) => r + 1);
  }, [portfolio.data]);
  const wallet = useLoad(() => (round === 0 ? Promise.resolve(null) : getWallet()), [round], { keep: true });
  const risk = useLoad(() => (round === 0 || !riskAllowed ? Promise.resolve(null) : getPortfolioRisk()), [round, riskAllowed], {
    keep: true,
  });

  const p = portfolio.data;
  if (!p) return failedPart(portfolio, "your holdings") ?? <div class="skel" style={{ height: "220px" }} role="status" aria-label="Loading holdings" />;

  const holdings = p.equity - p.cash;
  return (
    <div class="stack">
      {/* A failed refresh keeps what was shown, under the failure. */}
      {failedPart(portfolio, "your holdings")}
      <BrokerAccounts wallet={wallet} onBrokers={() => go("brokers")} />
      <details class="card">
        <summary>
          <b>Old practice account history (fake money)</b>
        </summary>
        <div class="stack" style={{ marginTop: "12px" }}>
          <div class="kpis">
            <StatTile label="Practice account value" value={formatMoney(p.equity)} />
            <StatTile label="Practice cash" value={formatMoney(p.cash)} sub={`${formatPercent(share(p.cash, p.equity), 0)} of value`} />
            <StatTile label="Practice holdings" value={formatMoney(holdings)} sub={`${String(p.positions.length)} positions`} />
            <StatTile
              label="Unrealized gain / loss"
              value={formatMoney(p.unrealized_pnl)}
              cls={trendClass(p.unrealized_pnl)}
              sub="open positions, hypothetical"
            />
            <StatTile
              label="Realized gain / loss"
              value={formatMoney(p.realized_pnl)}
              cls={trendClass(p.realized_pnl)}
              sub={`${String(p.closed_stats.trades)} closed round trips`}
            />
            <StatTile
              label="Total return"
              value={formatSignedPercent(p.total_return, 2)}
              cls={trendClass(p.total_return)}
              sub={`started with ${formatMoney(p.start_cash, 0)}`}
            />
          </div>
          <div class="card stack">
            <div class="row between wrap">
              <TabStrip
                label="Practice positions"
                idPrefix="practice-positions"
                selected={tab}
                onSelect={setTab}
                tabs={[
                  { id: "open", text: `Open positions (${String(p.positions.length)})` },
                  { id: "closed", text: `Closed positions (${String(p.closed_positions.length)})` },
                ]}
              />
              <div class="row sm">
                {(tab === "open" ? p.positions : p.closed_positions).length > 0 && (
                  <ExportCsvButton
                    view="holdings"
                    columns={tab === "open" ? OPEN_COLUMNS : CLOSED_COLUMNS}
                    rows={() => (tab === "open" ? openRows(p) : closedRows(p))}
                  />
                )}
                <button type="button" class="btn sm" disabled={portfolio.loading} onClick={portfolio.reload}>
                  {portfolio.loading ? "Refreshing..." : "Refresh"}
                </button>
              </div>
            </div>
            <div {...tabPanelProps("practice-positions", tab)}>
              {tab === "open" ? <OpenPositions p={p} onOpen={open} /> : <ClosedPositions p={p} />}
            </div>
          </div>
        </div>
      </details>
      <RiskCard allowed={riskAllowed} load={risk} onPlans={() => go("plans")} />
    </div>
  );
}
