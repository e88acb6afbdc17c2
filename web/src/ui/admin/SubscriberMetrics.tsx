import { getSubscriberMetrics } from "../../client/admin";
import { useLoad } from "../widgets/useLoad";
import { FailedLoad } from "../widgets/LoadFailed";

/** "Subscribers and revenue": absent until its figures arrive; a failed read shows its error with Retry. */
export function SubscriberMetrics() {
  const load = useLoad(getSubscriberMetrics, []);
  const { data } = load;
  if (load.error !== undefined) return <FailedLoad load={load} />;
  if (!data) return null;
  const { subscribers: s, last_30_days: recent } = data;
  const tiles: [string, string][] = [
    ["Users", String(data.users)],
    ["Free / Pro / Max", `${s.free} / ${s.pro} / ${s.max}`],
    ["Monthly recurring revenue", `$${data.mrr_usd}`],
    ["Past due / ended", `${data.past_due} / ${data.lapsed_or_cancelled}`],
  ];
  return (
    <section class="card stack" aria-labelledby="admin-metrics-title">
      <h2 id="admin-metrics-title">Subscribers and revenue</h2>
      <div class="tiles">
        {tiles.map(([label, value]) => (
          <div class="tile" key={label}>
            <div class="label">{label}</div>
            <div class="value">{value}</div>
          </div>
        ))}
      </div>
      <p class="muted">
        Last 30 days: {recent.payments} payments, {recent.payment_failures} failed, {recent.refunds} refunds.
      </p>
      <p class="fine">{data.note}</p>
    </section>
  );
}
