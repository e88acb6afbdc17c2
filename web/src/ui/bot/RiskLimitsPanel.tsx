import { useEffect, useRef, useState } from "preact/hooks";
import { fieldErrors } from "../../client/errorMessage";
import type { RiskSettings } from "../../client/types/RiskSettings";
import { engageKillSwitch, getRiskSettings, releaseKillSwitch, saveRiskSettings } from "../../client/risk";
import { Field } from "../widgets/Field";
import { LoadFailed } from "../widgets/LoadFailed";
import { MessageLine } from "../widgets/MessageLine";
import { tradingStateChanged } from "../widgets/tradingStateSignal";
import { useAction } from "../widgets/useAction";
import { useLoad } from "../widgets/useLoad";
import { EMPTY_FORM, RISK_FIELDS, formFromRecord, saveBody } from "./riskForm";
import type { FormField, RiskForm } from "./riskForm";

/** The risk engine's limits and the kill switch. The service asks for re-confirmation where it wants it. */
export function RiskLimitsPanel() {
  const risk = useLoad(getRiskSettings, []);
  const record = risk.data ?? null;
  // What was typed, and over which record; a record received since replaces it.
  const [edits, setEdits] = useState<{ over: RiskSettings | null; form: RiskForm } | null>(null);
  const received = record ? formFromRecord(record) : EMPTY_FORM;
  const form = edits && edits.over === record ? edits.form : received;
  const [saving, setSaving] = useState(false);
  // The fields the service's last refusal named, each with its sentence.
  const [issues, setIssues] = useState<Partial<Record<FormField, string>>>({});
  const action = useAction();
  const formRef = useRef<HTMLFormElement>(null);

  // Every record received, loaded or answered by an action, replaces whatever was typed.
  const receive = (answer: RiskSettings) => {
    risk.setData(answer);
    setEdits(null);
    setIssues({});
  };

  // A refusal takes the user to the first field it names.
  useEffect(() => {
    formRef.current?.querySelector<HTMLInputElement>("input[aria-invalid=true]")?.focus();
  }, [issues]);

  const edit = (name: FormField, value: string) => {
    setEdits((old) => ({ over: record, form: { ...(old && old.over === record ? old.form : received), [name]: value } }));
    setIssues((old) => {
      if (!(name in old)) return old;
      const { [name]: _fixed, ...rest } = old;
      return rest;
    });
  };

  const save = async (event: Event) => {
    event.preventDefault();
    setSaving(true);
    setIssues({});
    await action.run(async () => {
      try {
        receive(await saveRiskSettings(saveBody(form, record)));
      } catch (error) {
        setIssues(fieldErrors(error));
        throw error;
      }
      return "Risk limits saved.";
    });
    setSaving(false);
  };

  const toggleKillSwitch = () => {
    const change = record?.kill_switch ? releaseKillSwitch : engageKillSwitch;
    void action.run(async () => {
      receive(await change());
      tradingStateChanged();
    });
  };

  // Until a record is here there is nothing to edit: an empty form would pass for settings.
  if (!record) {
    return risk.error !== undefined ? (
      <LoadFailed error={risk.error} retrying={risk.loading} onRetry={risk.reload} />
    ) : (
      <p class="muted" role="status">
        Loading your risk limits...
      </p>
    );
  }

  return (
    <div class="stack">
      <MessageLine message={action.message} />
      <section class={record.kill_switch ? "card danger" : "card"} aria-label="Kill switch">
        <div class="row between">
          <div class="stack sm">
            <h2>Kill switch: {record.kill_switch ? "ON" : "off"}</h2>
            <p class="muted">
              Stops all new buy orders (manual and automated) immediately. It never sells your positions. Turning
              it back off needs your password.
            </p>
          </div>
          {record.kill_switch ? (
            <button type="button" class="btn primary" onClick={toggleKillSwitch}>
              Release
            </button>
          ) : (
            <button type="button" class="btn danger" onClick={toggleKillSwitch}>
              STOP new orders
            </button>
          )}
        </div>
      </section>
      {/* A try stopped by the form's own checks is a new attempt: the old message goes. */}
      <form class="card stack" ref={formRef} onSubmit={save} onInvalidCapture={action.clear} aria-label="Risk limits">
        <h2>Risk limits</h2>
        <p class="muted">
          Enforced on the server by an independent risk engine. Neither strategies nor the AI can change them, and
          saving needs your password.
        </p>
        <div class="grid2">
          {/* One cell per field: its error stays under it and the grid keeps its rows. */}
          {RISK_FIELDS.map((field) => (
            <div class="field-cell" key={field.name}>
              <Field
                label={field.label}
                type={field.input}
                step={field.input === "number" ? "any" : undefined}
                name={field.name}
                required={field.required}
                autocomplete="off"
                value={form[field.name]}
                error={issues[field.name]}
                onValue={(value) => edit(field.name, value)}
              />
            </div>
          ))}
        </div>
        <div class="row">
          <button type="submit" class="btn primary" disabled={saving}>
            {saving ? "Saving..." : "Save limits"}
          </button>
        </div>
      </form>
    </div>
  );
}
