import { useEffect, useState } from "preact/hooks";
import { errorMessage } from "../../client/errorMessage";
import type { RiskSettings } from "../../client/types/RiskSettings";
import { engageKillSwitch, getRiskSettings, releaseKillSwitch, saveRiskSettings } from "../../client/risk";
import { Field } from "../widgets/Field";
import { MessageLine } from "../widgets/MessageLine";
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
  const action = useAction();
  const { say } = action;

  // Every record received, loaded or answered by an action, replaces whatever was typed.
  const receive = (answer: RiskSettings) => {
    risk.setData(answer);
    setEdits(null);
  };
  useEffect(() => {
    if (risk.error !== undefined) say("err", errorMessage(risk.error));
  }, [risk.error, say]);

  const edit = (name: FormField, value: string) =>
    setEdits((old) => ({ over: record, form: { ...(old && old.over === record ? old.form : received), [name]: value } }));

  const save = async (event: Event) => {
    event.preventDefault();
    setSaving(true);
    await action.run(async () => {
      receive(await saveRiskSettings(saveBody(form, record)));
      return "Risk limits saved.";
    });
    setSaving(false);
  };

  const toggleKillSwitch = () => {
    const change = record?.kill_switch ? releaseKillSwitch : engageKillSwitch;
    void action.run(async () => {
      receive(await change());
    });
  };

  return (
    <div class="stack">
      <MessageLine message={action.message} />
      {record && (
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
      )}
      <form class="card stack" onSubmit={save} aria-label="Risk limits">
        <h2>Risk limits</h2>
        <p class="muted">
          Enforced on the server by an independent risk engine. Neither strategies nor the AI can change them, and
          saving needs your password.
        </p>
        <div class="grid2">
          {RISK_FIELDS.map((field) => (
            <Field
              key={field.name}
              label={field.label}
              type={field.input}
              step={field.input === "number" ? "any" : undefined}
              name={field.name}
              required={field.required}
              autocomplete="off"
              value={form[field.name]}
              onValue={(value) => edit(field.name, value)}
            />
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
