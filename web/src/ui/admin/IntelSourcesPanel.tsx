import { getIntelSources } from "../../client/admin";
import { useLoad } from "../widgets/useLoad";
import { sourceLabel, timeOfDay } from "./adminText";
import { FailedLoad } from "../widgets/LoadFailed";

/** "Intelligence sources": which are on, how their calls have fared, and the service's notes. */
export function IntelSourcesPanel() {
  const load = useLoad(getIntelSources, []);
  const { data } = load;
  if (load.error !== undefined) return <FailedLoad load={load} />;
  if (!data) return null;
  return (
    <section class="card stack" aria-labelledby="admin-intel-title">
      <h2 id="admin-intel-title">Intelligence sources</h2>
      <div class="row wrap">
        {Object.entries(data.configured).map(([id, on]) => (
          <span key={id} class={on ? "chip ok" : "chip warnc"}>
            {sourceLabel(id)}: {on ? "on" : "off"}
          </span>
        ))}
      </div>
      {Object.entries(data.health).map(([id, h]) => (
        <p class="muted" key={id}>
          {sourceLabel(id)}: {h.ok} ok, {h.failed} failed
          {h.last_error ? ` (last error ${h.last_error})` : ""}
          {h.last_ok ? `, last success ${timeOfDay(h.last_ok)}` : ""}
        </p>
      ))}
      {Object.entries(data.notes).map(([key, text]) => (
        <p class="fine" key={key}>
          {text}
        </p>
      ))}
    </section>
  );
}
