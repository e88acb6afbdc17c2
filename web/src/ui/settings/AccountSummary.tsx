import { Fragment } from "preact";
import type { Me } from "../../client/types/Me";
import { isPracticeOnly } from "../../client/types/Me";
import { formatCount } from "../widgets/format";

const PRACTICE =
  "Practice only. Real-money trading is switched off on this server.";
const REAL_MONEY =
  "Real money is on. A strategy linked to a real broker places real orders; one that hasn't passed the readiness checks needs your explicit confirmation first.";
const MFA_OFF = "Off (turn it on under Security; required before any real-money trading)";

function inclusion(flag: unknown): string {
  return flag === true ? "Included" : "Not included";
}

/** The account, its trading mode and what its plan includes, as the service reports them. */
export function AccountSummary({ me }: { me: Me }) {
  const f = me.features ?? ({} as Partial<Me["features"]>);
  const terms: Array<[string, string]> = [
    ["Trading mode", isPracticeOnly(me) ? PRACTICE : REAL_MONEY],
    ["Two-factor authentication", me.mfa_enabled === true ? "On" : MFA_OFF],
    ["Autonomous strategies", `${inclusion(f.automated_mode)} · up to ${String(f.max_strategies)}`],
    [
      "Backtest history / symbols",
      `${String(f.backtest_range).replace("_daily", "")} · up to ${formatCount(f.max_backtest_symbols, "symbol")}`,
    ],
    ["Advanced statistics", inclusion(f.advanced_stats)],
    ["Walk-forward and comparison", inclusion(f.walk_forward)],
    ["Monte Carlo and extended reports", inclusion(f.monte_carlo)],
    ["Watchlists / broker connections", `${String(f.max_watchlists)} / ${String(f.max_broker_connections)}`],
  ];
  return (
    <section class="card stack" aria-label="Account and plan">
      <h2>
        {me.email} <span class="chip plan">{me.plan}</span>
      </h2>
      <dl class="kv">
        {terms.map(([term, value]) => (
          <Fragment key={term}>
            <dt>{term}</dt>
            <dd>{value}</dd>
          </Fragment>
        ))}
      </dl>
      <p class="fine">
        Decision logic is mathematical and statistical only. Selmora uses no conversational AI model and sends none of
        your data to one.
      </p>
    </section>
  );
}
