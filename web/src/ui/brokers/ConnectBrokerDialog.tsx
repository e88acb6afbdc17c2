import { useId, useRef, useState } from "preact/hooks";
import { connectBroker } from "../../client/brokers";
import type { BrokerCatalogEntry } from "../../client/types/Brokers";
import { Field } from "../widgets/Field";
import { Modal } from "../widgets/Modal";
import { useAction } from "../widgets/useAction";
import { checkName } from "../widgets/names";
import { accountModeLabel, brokerCredentialFields, isLiveProvider } from "./brokerLabels";

export interface ConnectBrokerDialogProps {
  entry: BrokerCatalogEntry;
  /** Real-money accounts may be connected on this server. */
  liveAllowed: boolean;
  onDone: () => void;
  onCancel: () => void;
}

/** The first account type that can be chosen: a switched-off live one only when nothing else is offered. */
export function initialProvider(providers: readonly string[], liveAllowed: boolean): string {
  return providers.find((p) => liveAllowed || !isLiveProvider(p)) ?? providers[0] ?? "";
}

/** Stores a new connection: account type, label and the broker's keys, which exist only in here and in the one request. */
export function ConnectBrokerDialog({ entry, liveAllowed, onDone, onCancel }: ConnectBrokerDialogProps) {
  const id = useId();
  const providers = entry.providers ?? [];
  const fields = brokerCredentialFields(entry.id);
  const [provider, setProvider] = useState(() => initialProvider(providers, liveAllowed));
  const [label, setLabel] = useState(`My ${entry.name} account`);
  const [credentials, setCredentials] = useState<Record<string, string>>({});
  const action = useAction();
  const first = useRef<HTMLSelectElement>(null);

  // A connection stored after the dialog was closed is still reported, so the list shows it.
  const submit = async (e: Event) => {
    e.preventDefault();
    const checked = checkName(label, "Give the connection a name.");
    if (!checked.ok) {
      action.say("err", checked.problem);
      return;
    }
    if (await action.run(() => connectBroker({ provider, label: checked.name, credentials }).then(() => undefined)))
      onDone();
  };

  return (
    <Modal labelledBy={`${id}-title`} onEscape={onCancel} initialFocus={first}>
      <form class="card modal stack" onSubmit={(e) => void submit(e)}>
        <h2 id={`${id}-title`}>Connect {entry.name}</h2>
        <label>
          Account type
          <select ref={first} value={provider} onChange={(e) => setProvider(e.currentTarget.value)}>
            {providers.map((p) => {
              const off = isLiveProvider(p) && !liveAllowed;
              return (
                <option key={p} value={p} disabled={off}>
                  {accountModeLabel(p)}
                  {off ? " (switched off on this server)" : ""}
                </option>
              );
            })}
          </select>
        </label>
        {isLiveProvider(provider) && (
          <div class="alert warn">
            Real money. The bot can lose it. You will still have to authorize the bot separately, with spending caps, after
            connecting.
          </div>
        )}
        <label>
          Label
          <input type="text" required maxLength={100} value={label} onInput={(e) => setLabel(e.currentTarget.value)} />
        </label>
        {fields.map((field) => (
          <Field
            key={field.key}
            label={field.label}
            type={field.hidden ? "password" : "text"}
            autocomplete="off"
            required
            value={credentials[field.key] ?? ""}
            onValue={(value) => setCredentials((c) => ({ ...c, [field.key]: value }))}
          />
        ))}
        <p class="fine">
          Create keys inside your broker with the fewest permissions that work. They are encrypted here and never shown
          again. You will be asked for your password.
        </p>
        {action.message && (
          <div class="alert err" role="alert">
            {action.message.text}
          </div>
        )}
        <div class="row">
          <button type="submit" class="btn primary" disabled={action.busy}>
            {action.busy ? "Connecting..." : "Connect"}
          </button>
          <button type="button" class="btn ghost" onClick={onCancel}>
            Cancel
          </button>
        </div>
      </form>
    </Modal>
  );
}
