import type { ExecutionQuality } from "../../client/types/Strategy";
import { FailedLoad } from "../widgets/LoadFailed";
import type { Load } from "../widgets/useLoad";

function withUnit(value: number | null | undefined, unit: string): string {
  return typeof value === "number" ? `${value}${unit}` : "n/a";
}

function Tile({ label, value }: { label: string; value: string | number }) {
  return (
    <div class="kpi">
      <div class="l">{label}</div>
      <div class="v">{value}</div>
    </div>
  );
}

/** How well the strategies' orders were filled over the last 30 days; the figures as the service sends them. */
export function ExecutionQualityCard({ load }: { load: Load<ExecutionQuality> }) {
  const quality = load.data;
  const s = quality?.strategy;
  return (
    <section class="card stack sm" aria-labelledby="execution-quality-heading">
      <h2 id="execution-quality-heading">Execution quality, last 30 days</h2>
      {!quality ? (
        (load.error !== undefined && <FailedLoad load={load} what="the execution figures" />) || <p class="muted">Loading...</p>
      ) : s && s.orders > 0 ? (
        <div class="kpis">
          <Tile label="Fill rate" value={withUnit(s.fill_rate_pct, "%")} />
          <Tile label="Avg slippage" value={withUnit(s.avg_slippage_bps, " bps")} />
          <Tile label="Median time to fill" value={withUnit(s.median_seconds_to_fill, "s")} />
          <Tile label="Skipped by timing rules" value={s.skipped_by_timing_rules} />
        </div>
      ) : (
        <p class="muted">No strategy orders yet.</p>
      )}
      {quality && <p class="fine">{quality.note}</p>}
    </section>
  );
}
