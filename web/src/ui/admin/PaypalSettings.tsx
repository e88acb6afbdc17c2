import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { getPaypalSettings, removePaypalSettings, savePaypalSettings } from "../../client/admin";
import type { PaypalSettingsUpdate } from "../../client/types/Admin";
import { Field } from "../widgets/Field";
import { SelectField } from "../widgets/SelectField";
import { useAction } from "../widgets/useAction";
import { useConfirm } from "../widgets/useConfirm";
import { useLoad } from "../widgets/useLoad";
import { CurrentId, StatusLine } from "./panelParts";
import { FailedLoad } from "../widgets/LoadFailed";

/** The shortest client id or secret the form sends. */
export const MIN_PAYPAL_CREDENTIAL = 10;

const ENVIRONMENTS = [
  { value: "sandbox", label: "Sandbox (test)" },
  { value: "live", label: "Live (real money)" },
];

type Fields = { client: string; secret: string; pro: string; max: string; ultra: string };
const EMPTY: Fields = { client: "", secret: "", pro: "", max: "", ultra: "" };

export function paypalSettingsBody(fields: Fields, mode: string): PaypalSettingsUpdate {
  const body: PaypalSettingsUpdate = { client_id: fields.client.trim(), secret: fields.secret.trim(), mode };
  const plans: [keyof Pick<PaypalSettingsUpdate, "plan_pro" | "plan_max" | "plan_ultra">, string][] = [
    ["plan_pro", fields.pro],
    ["plan_max", fields.max],
    ["plan_ultra", fields.ultra],
  ];
  for (const [name, text] of plans) if (text.trim()) body[name] = text.trim();
  return body;
}

/** "Payments (PayPal)": stores or removes the PayPal app's keys, environment and plan ids. */
export function PaypalSettings() {
  const status = useLoad(getPaypalSettings, []);
  const [fields, setFields] = useState<Fields>(EMPTY);
  const [mode, setMode] = useState("sandbox");
  // Once the operator picks an environment, a status arriving later does not change it.
  const picked = useRef(false);
  const action = useAction();
  const [question, ask] = useConfirm();
  const s = status.error === undefined ? status.data : undefined;
  const set = (name: keyof Fields) => (value: string) => setFields((f) => ({ ...f, [name]: value }));

  // The choice starts at the stored environment, so saving a new secret never moves live
  // payments to the sandbox unasked.
  useLayoutEffect(() => {
    if (s?.configured && !picked.current && (s.mode === "live" || s.mode === "sandbox")) setMode(s.mode);
  }, [s]);

  const ready =
    fields.client.trim().length >= MIN_PAYPAL_CREDENTIAL && fields.secret.trim().length >= MIN_PAYPAL_CREDENTIAL;
  const save = (e: Event) => {
    e.preventDefault();
    if (!ready) return;
    void action.run(async () => {
      await savePaypalSettings(paypalSettingsBody(fields, mode));
      setFields((f) => ({ ...f, client: "", secret: "" }));
      status.reload();
      return "Saved. Press Check my payment setup to confirm PayPal accepts it.";
    });
  };
  const remove = async () => {
    const yes = await ask({
      title: "Remove PayPal?",
      text: "Remove the PayPal settings?",
      confirm: "Remove",
      danger: true,
    });
    if (!yes) return;
    void action.run(async () => {
      await removePaypalSettings();
      status.reload();
      return "Removed.";
    });
  };

  return (
    <form class="card stack" onSubmit={save} aria-labelledby="admin-paypal-title">
      <div class="row between wrap">
        <h2 id="admin-paypal-title">Payments (PayPal)</h2>
        {s?.configured ? (
          <span class="chip ok">
            active, {s.mode} ({s.client_hint})
          </span>
        ) : (
          status.error === undefined && <span class="chip warnc">not set up</span>
        )}
      </div>
      <FailedLoad load={status} />
      <p class="muted">
        Create an app (client id and secret) and three subscription "Plans" (Pro, Max and Ultra) in the PayPal
        business account and paste their ids here; use the sandbox first. The buyer approves on PayPal's own page, so
        Selmora never sees their PayPal login. The client id and secret are stored encrypted and never shown again.
      </p>
      <div class="grid2">
        <Field label="Client id" autocomplete="off" value={fields.client} onValue={set("client")} />
        <Field label="Secret" type="password" autocomplete="off" value={fields.secret} onValue={set("secret")} />
        <Field label={<>Pro plan id <CurrentId id={s?.plan_pro} /></>} placeholder="P-..." value={fields.pro} onValue={set("pro")} />
        <Field label={<>Max plan id <CurrentId id={s?.plan_max} /></>} placeholder="P-..." value={fields.max} onValue={set("max")} />
        <Field
          label={<>Ultra plan id <CurrentId id={s?.plan_ultra} /></>}
          placeholder="P-..."
          value={fields.ultra}
          onValue={set("ultra")}
        />
        <SelectField
          label="Environment"
          value={mode}
          options={ENVIRONMENTS}
          onValue={(value) => {
            picked.current = true;
            setMode(value);
          }}
        />
      </div>
      <div class="row wrap">
        <button type="submit" class="btn primary" disabled={!ready || action.busy}>
          {action.busy ? "Saving..." : "Save"}
        </button>
        {s?.configured && (
          <button type="button" class="btn" disabled={action.busy} onClick={() => void remove()}>
            Remove
          </button>
        )}
      </div>
      <StatusLine message={action.message} />
      {question}
    </form>
  );
}
