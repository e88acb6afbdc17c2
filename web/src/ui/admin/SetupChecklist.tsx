import { getSetupChecklist } from "../../client/admin";
import { useLoad } from "../widgets/useLoad";
import { FailedLoad } from "../widgets/LoadFailed";

/** "Setup checklist": the service's setup steps, what is done and where each open one is done. */
export function SetupChecklist() {
  const load = useLoad(getSetupChecklist, []);
  const { data } = load;
  if (load.error !== undefined) return <FailedLoad load={load} />;
  if (!data) return null;
  return (
    <section class="card stack" aria-labelledby="admin-setup-title">
      <div class="row between wrap">
        <h2 id="admin-setup-title">
          Setup checklist ({data.done}/{data.total})
        </h2>
        <a class="btn primary" href="/setup.html" target="_blank" rel="noopener noreferrer">
          Open the setup guide
        </a>
      </div>
      <ul class="posture checklist">
        {data.items.map((item) => (
          <li key={item.id} class={item.done ? "pitem ok" : "pitem warn"}>
            <span class="pic2" aria-hidden="true">
              {item.done ? "✓" : "!"}
            </span>
            <div>
              <span class="sr-only">{item.done ? "Done: " : "To do: "}</span>
              <b>{item.title}</b>
              <div class="muted">{item.done ? "Done" : `Where: ${item.where}`}</div>
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}
