import type { BillingStatus, PlanTerms } from "../../client/types/Billing";
import { formatDate } from "../widgets/format";
import { backtestRangeNames, planLabel } from "./planNames";

const FIRST_TICK: Record<string, string> = {
  pro: "Core market analytics, technical indicators and the Selmora Core model",
  max: "Everything in Pro",
  ultra: "Everything in Max",
};

export interface PlanCardProps {
  plan: string;
  terms: PlanTerms;
  status: BillingStatus;
  /** The plan whose payment or change is awaited. */
  pending: string | null;
  /** A checkout or change call is out: every button waits. */
  busy: boolean;
  onChange: (plan: string) => void;
  onPay: (plan: string, provider: "paypal" | "card") => void;
}

/** One paid plan: its price, what it includes, and the ways to pay for it or change to it. */
export function PlanCard({ plan, terms, status, pending, busy, onChange, onPay }: PlanCardProps) {
  const current = plan === status.plan;
  const label = planLabel(plan);
  const disabled = pending !== null || busy;
  const ticks: [string, boolean][] = [
    [FIRST_TICK[plan] ?? "", true],
    [`${terms.max_strategies} automated strategies`, true],
    [
      `Backtests over ${backtestRangeNames[terms.backtest_range] ?? terms.backtest_range} on up to ${terms.max_backtest_symbols} stocks`,
      true,
    ],
    [`${terms.max_watchlists} watchlists · ${terms.max_broker_connections} broker connections`, true],
    ["Advanced statistics (distributions, GARCH, Hurst, beta)", terms.advanced_stats],
    ["Walk-forward testing, strategy comparison, custom parameters", terms.walk_forward],
    ["Correlation analysis", terms.correlation],
    ["Monte Carlo portfolio simulations", terms.monte_carlo],
    ["Extended trade-level reporting", terms.extended_reporting],
  ];
  const paying = status.plan !== "free" && !!status.provider;
  const currentPrice = status.plans[status.plan]?.price_usd_month ?? 0;
  const paypalReady = !!status.paypal?.configured && !!status.paypal.available?.[plan];
  const cardReady = !!status.available?.[plan];
  const classes = ["card", "plan", current ? "current" : "", plan === "ultra" ? "top" : ""].filter(Boolean).join(" ");

  return (
    <section class={classes} aria-labelledby={`plan-${plan}`}>
      <div class="row between">
        <h2 id={`plan-${plan}`}>{label}</h2>
        {current && <span class="chip ok">your plan</span>}
      </div>
      <div class="price">
        <b>${terms.price_usd_month}</b>
        <small> / month</small>
      </div>
      <p class="muted">{terms.tagline}</p>
      <ul class="ticks">
        {ticks.map(([text, on]) => (
          <li key={text} class={on ? undefined : "off"}>
            {text}
            {!on && <span class="sr-only"> (not included)</span>}
          </li>
        ))}
      </ul>
      {!current &&
        (paying ? (
          <button type="button" class="btn primary" disabled={disabled} onClick={() => onChange(plan)}>
            {pending === plan
              ? "Waiting for approval..."
              : terms.price_usd_month > currentPrice
                ? `Upgrade to ${label}`
                : `Downgrade to ${label}`}
          </button>
        ) : (
          <div class="plan-pay">
            <button
              type="button"
              class="btn paypal"
              disabled={disabled || !paypalReady}
              onClick={() => onPay(plan, "paypal")}
            >
              {paypalReady ? "Pay with PayPal" : "PayPal not set up"}
            </button>
            {status.configured && (
              <button type="button" class="btn" disabled={disabled || !cardReady} onClick={() => onPay(plan, "card")}>
                {pending === plan ? "Waiting for payment..." : cardReady ? "Pay with card" : "Card payments not set up"}
              </button>
            )}
          </div>
        ))}
      {current && status.period_end && <p class="muted">Renews or ends {formatDate(status.period_end)}</p>}
    </section>
  );
}
