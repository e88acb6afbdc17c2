import { useEffect, useState } from "preact/hooks";
import { getAdminOverview, haltTrading, resumeTrading } from "../../client/admin";
import { errorMessage } from "../../client/errorMessage";
import type { AdminOverview } from "../../client/types/Admin";
import { useAction } from "../widgets/useAction";
import { tradingStateChanged } from "../widgets/tradingStateSignal";
import { useLoad } from "../widgets/useLoad";
import { healthClass, securityEventLine, securityLabel } from "./adminText";
import { CardPaymentSettings } from "./CardPaymentSettings";
import { IntelSourcesPanel } from "./IntelSourcesPanel";
import { NewsSourceSettings } from "./NewsSourceSettings";
import { PaymentSetupCheck } from "./PaymentSetupCheck";
import { PaypalSettings } from "./PaypalSettings";
import { SetupChecklist } from "./SetupChecklist";
import { SubscriberMetrics } from "./SubscriberMetrics";
import { FailedLoad } from "../widgets/LoadFailed";

/** How often the overview is read again while the console is open. */
export const OVERVIEW_REFRESH_MS = 15_000;

const CLOUDFLARE: [keyof AdminOverview["cloudflare"], string][] = [
  ["origin_lock", "Origin lock"],
  ["trusted_ip", "Visitor IP"],
  ["access", "Access (Zero Trust)"],
  ["turnstile", "Turnstile"],
];

/**
 * The operator's console: alerts, the global trading halt, the service's health, and the
 * payment, news and setup panels. The overview is read on show and every 15 s; only the newest
 * answer is shown and a tick is skipped while a read is out, so a read started before a halt
 * never puts the old halt state back after it.
 */
export function AdminView() {
  const overview = useLoad(getAdminOverview, [], { every: OVERVIEW_REFRESH_MS });
  const [error, setError] = useState("");
  const switching = useAction();
  const data = overview.data;
  // The first load's failure stays above the console until a halt or resume clears it.
  const firstFailure = data === undefined && overview.error !== undefined ? errorMessage(overview.error) : "";
  const [firstError, setFirstError] = useState("");
  useEffect(() => {
    if (firstFailure) setFirstError(firstFailure);
  }, [firstFailure]);
  const shownError = error || firstError;

  const toggle = (halt: boolean) =>
    void switching.run(async () => {
      setError("");
      setFirstError("");
      try {
        await (halt ? haltTrading() : resumeTrading());
      } catch (failure) {
        setError(errorMessage(failure));
        return;
      }
      tradingStateChanged();
      overview.reload();
    });

  if (!data) {
    if (firstFailure) return <FailedLoad load={overview} />;
    return <p class="muted">Loading...</p>;
  }

  const { trading, database, workers, providers, email, security_24h: security } = data;
  const calls = Object.entries(providers.calls);
  return (
    <div class="stack admin-console">
      {shownError && (
        <div class="alert err" role="alert">
          {shownError}
        </div>
      )}
      {data.alerts.length === 0 ? (
        <div class="alert ok">All systems normal.</div>
      ) : (
        data.alerts.map((text, i) => (
          <div class="alert warn" key={i}>
            {text}
          </div>
        ))
      )}

      <section class={trading.global_halt ? "card danger halt-card" : "card halt-card"} aria-label="Global trading halt">
        <div>
          <h2>Global trading halt: {trading.global_halt ? "ON" : "off"}</h2>
          <p class="muted">
            Stops NEW buy orders for every user. Closing sells still work and nothing is liquidated. Resuming needs
            your password.
          </p>
        </div>
        {trading.global_halt ? (
          <button type="button" class="btn primary" disabled={switching.busy} onClick={() => toggle(false)}>
            {switching.busy ? "Resuming..." : "Resume"}
          </button>
        ) : (
          <button type="button" class="btn danger" disabled={switching.busy} onClick={() => toggle(true)}>
            {switching.busy ? "Halting..." : "HALT trading"}
          </button>
        )}
      </section>

      <div class="grid2">
        <section class="card">
          <h3>Core</h3>
          <p>
            Database:{" "}
            {database.ok ? (
              <b class="up">
                ok ({database.latency_ms} ms, {database.dialect})
              </b>
            ) : (
              <b class="down">DOWN</b>
            )}
          </p>
          {Object.entries(workers).map(([name, worker]) => (
            <p key={name}>
              {name}: <b class={healthClass(worker.status)}>{worker.status}</b>
              {worker.age_s !== null && worker.age_s !== undefined && ` (${Math.round(worker.age_s)}s ago)`}
            </p>
          ))}
          <p>
            Users/workspaces: {trading.tenants} · active strategies: {trading.active_strategies} · open orders:{" "}
            {trading.open_unreconciled_orders}
          </p>
        </section>
        <section class="card">
          <h3>Providers</h3>
          {calls.length === 0 ? (
            <p class="muted">No calls yet.</p>
          ) : (
            calls.map(([name, call]) => (
              <p key={name}>
                {name}: <b class={healthClass(call.status)}>{call.status}</b>{" "}
                <span class="muted">
                  {call.ok} ok / {call.fail} failed
                  {call.avg_ms ? ` · ${call.avg_ms} ms` : ""}
                </span>
              </p>
            ))
          )}
        </section>
        <section class="card">
          <h3>Email</h3>
          <p>
            Provider: <b>{email.provider}</b> · queue:{" "}
            <b class={email.queue_health === "ok" ? "up" : "down"}>{email.queue_health}</b>
          </p>
          <p>
            Queued {email.queued} · sent total {email.sent_total} · sent 24h {email.sent_24h} · failed {email.failed}
          </p>
          <p class="fine">
            Delivered/bounced: {email.delivered_bounced}. Opens/clicks: {email.opens_clicks}.
          </p>
        </section>
        <section class="card">
          <h3>Security (24h)</h3>
          {Object.entries(security).map(([name, count]) => (
            <p key={name}>
              {securityLabel(name)}: <b class={count !== 0 ? "down" : "muted"}>{count}</b>
            </p>
          ))}
        </section>
      </div>

      <SetupChecklist />
      <SubscriberMetrics />
      <IntelSourcesPanel />
      <CardPaymentSettings />
      <PaypalSettings />
      <PaymentSetupCheck />
      <NewsSourceSettings />

      <section class="card">
        <h3>Cloudflare protection</h3>
        <div class="row wrap">
          {CLOUDFLARE.map(([field, name]) => (
            <span key={field} class={data.cloudflare[field] ? "chip ok" : "chip warnc"}>
              {name}: {data.cloudflare[field] ? "on" : "off"}
            </span>
          ))}
        </div>
        <p class="fine">
          Optional layers in front of the wallet, brokers and admin. See docs/CLOUDFLARE.md. Not needed when running
          only on your own computer.
        </p>
      </section>

      <section class="card">
        <h3>Recent security events</h3>
        {data.recent_security_events.length === 0 ? (
          <p class="muted">None.</p>
        ) : (
          data.recent_security_events.map((event, i) => (
            <p class="muted" key={i}>
              {securityEventLine(event)}
            </p>
          ))
        )}
      </section>
    </div>
  );
}
