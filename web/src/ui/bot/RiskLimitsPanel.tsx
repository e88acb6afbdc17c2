import { useCallback, useEffect, useState } from "preact/hooks";
import { apiRequest } from "../../client/ServiceClient";
import { errorMessage } from "../../client/errorMessage";
import type { RiskSettings } from "../../client/types/RiskSettings";
import { MessageLine } from "../widgets/MessageLine";
import { useAction } from "../widgets/useAction";
import { EMPTY_FORM, RISK_FIELDS, formFromRecord, saveBody } from "./riskForm";
import type { FormField, RiskForm } from "./riskForm";

const RISK_PATH = "/api/v1/risk";

/** The risk engine's limits and the kill switch. The service asks for re-confirmation where it wants it. */
export function RiskLimitsPanel() {
  const [record, setRecord] = useState<RiskSettings | null>(null);
  const [form, setForm] = useState<RiskForm>(EMPTY_FORM);
  const [saving, setSaving] = useState(false);
  const action = useAction();
  const { say } = action;

  // Every record received replaces whatever was typed.
  const receive = useCallback((answer: RiskSettings) => {
    setRecord(answer);
    setForm(formFromRecord(answer));
  }, []);

  useEffect(() => {
    let shown = true;
    apiRequest<RiskSettings>(RISK_PATH).then(
      (answer) => {
        if (shown) receive(answer);
      },
      (error: unknown) => {
        if (shown) say("err", errorMessage(error));
      },
    );
    return () => {
      shown = false;
    };
  }, [receive, say]);

  const edit = (name: FormField, value: string) => setForm((old) => ({ ...old, [name]: value }));

  const save = async (event: Event) => {
    event.preventDefault();
    setSaving(true);
    await action.run(async () => {
      const answer = await apiRequest<RiskSettings>(RISK_PATH, { method: "PUT", body: saveBody(form, record) });
      receive(answer);
      return "Risk limits saved.";
    });
    setSaving(false);
  };

  const toggleKillSwitch = () => {
    const path = record?.kill_switch ? `${RISK_PATH}/kill-switch/release` : `${RISK_PATH}/kill-switch`;
    void action.run(async () => {
      receive(await apiRequest<RiskSettings>(path, { method: "POST" }));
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
          {RISK_FIELDS.map((field) => {
            const common = {
              name: field.name,
              required: field.required,
              autocomplete: "off",
              value: form[field.name],
              onInput: (e: Event) => edit(field.name, (e.currentTarget as HTMLInputElement).value),
            };
            return (
              <label key={field.name}>
                {field.label}
                {field.input === "number" ? (
                  <input type="number" step="any" {...common} />
                ) : field.input === "time" ? (
                  <input type="time" {...common} />
                ) : (
                  <input type="text" {...common} />
                )}
              </label>
            );
          })}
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
