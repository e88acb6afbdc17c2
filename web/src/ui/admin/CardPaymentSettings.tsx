import { useState } from "preact/hooks";
import { getCardSettings, removeCardSettings, saveCardSettings } from "../../client/admin";
import type { CardSettingsUpdate } from "../../client/types/Admin";
import { Field } from "../widgets/Field";
import { useAction } from "../widgets/useAction";
import { useConfirm } from "../widgets/useConfirm";
import { useLoad } from "../widgets/useLoad";
import { CurrentId, StatusLine } from "./panelParts";
import { FailedLoad } from "../widgets/LoadFailed";

type Fields = { secret: string; webhook: string; pro: string; max: string; ultra: string };
const EMPTY: Fields = { secret: "", webhook: "", pro: "", max: "", ultra: "" };

/** The card-settings body: the secret key, and only the optional fields that hold more than blanks. */
export function cardSettingsBody(fields: Fields): CardSettingsUpdate {
  const body: CardSettingsUpdate = { secret_key: fields.secret.trim() };
  const optional: [keyof Omit<CardSettingsUpdate, "secret_key">, string][] = [
    ["webhook_secret", fields.webhook],
    ["price_pro", fields.pro],
    ["price_max", fields.max],
    ["price_ultra", fields.ultra],
  ];
  for (const [name, text] of optional) if (text.trim()) body[name] = text.trim();
  return body;
}

/** "Payments (Stripe)": stores or removes the card provider's keys and price ids; shows only a hint back. */
export function CardPaymentSettings() {
  const status = useLoad(getCardSettings, []);
  const [fields, setFields] = useState<Fields>(EMPTY);
  const action = useAction();
  const [question, ask] = useConfirm();
  // A failed status read says so, with its Retry; the chip then claims nothing.
  const s = status.error === undefined ? status.data : undefined;
  const set = (name: keyof Fields) => (value: string) => setFields((f) => ({ ...f, [name]: value }));

  const save = (e: Event) => {
    e.preventDefault();
    if (!fields.secret.trim()) return;
    void action.run(async () => {
      await saveCardSettings(cardSettingsBody(fields));
      setFields(EMPTY);
      status.reload();
      return "Saved. Plans can now be bought.";
    });
  };
  const remove = async () => {
    const yes = await ask({
      title: "Remove the Stripe keys?",
      text: "Remove the Stripe keys? Nobody will be able to buy a plan until they are set again.",
      confirm: "Remove keys",
      danger: true,
    });
    if (!yes) return;
    void action.run(async () => {
      await removeCardSettings();
      status.reload();
      return "Removed.";
    });
  };

  return (
    <form class="card stack" onSubmit={save} aria-labelledby="admin-card-title">
      <div class="row between wrap">
        <h2 id="admin-card-title">Payments (Stripe)</h2>
        {s?.configured ? (
          <span class="chip ok">
            active, {s.mode} mode ({s.hint})
          </span>
        ) : (
          status.error === undefined && <span class="chip warnc">not set up</span>
        )}
      </div>
      <FailedLoad load={status} />
      <p class="muted">
        Checkout runs on Stripe's own page, which offers Google Pay and Apple Pay where the Stripe account and the
        buyer's device support them (switch them on in the Stripe dashboard; Apple Pay on the web also needs this
        domain registered there). Create the three subscription prices (Pro, Max, Ultra) in Stripe and paste their
        ids here. Use a <b>test</b> key first. The secret key is stored encrypted and never shown again; saving needs
        your password.
      </p>
      <div class="grid2">
        <Field
          label="Secret key"
          type="password"
          autocomplete="off"
          placeholder="sk_test_..."
          value={fields.secret}
          onValue={set("secret")}
        />
        <Field
          label="Webhook signing secret (optional, for servers Stripe can reach)"
          type="password"
          autocomplete="off"
          placeholder="whsec_..."
          value={fields.webhook}
          onValue={set("webhook")}
        />
        <Field label={<>Pro price id <CurrentId id={s?.price_pro} /></>} placeholder="price_..." value={fields.pro} onValue={set("pro")} />
        <Field label={<>Max price id <CurrentId id={s?.price_max} /></>} placeholder="price_..." value={fields.max} onValue={set("max")} />
        <Field
          label={<>Ultra price id <CurrentId id={s?.price_ultra} /></>}
          placeholder="price_..."
          value={fields.ultra}
          onValue={set("ultra")}
        />
      </div>
      <div class="row wrap">
        <button type="submit" class="btn primary" disabled={!fields.secret.trim() || action.busy}>
          {action.busy ? "Saving..." : "Save"}
        </button>
        {s?.configured && (
          <button type="button" class="btn" disabled={action.busy} onClick={() => void remove()}>
            Remove keys
          </button>
        )}
      </div>
      <StatusLine message={action.message} />
      {question}
    </form>
  );
}
