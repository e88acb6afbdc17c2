import { useId, useRef, useState } from "preact/hooks";
import { authorizeTrading } from "../../client/brokers";
import type { BrokerConnection } from "../../client/types/Brokers";
import { Modal } from "../widgets/Modal";
import { TypedConfirmField, confirmsPhrase } from "../widgets/TypedConfirmField";
import { useAction } from "../widgets/useAction";

export interface AuthorizeTradingDialogProps {
  connection: BrokerConnection;
  onDone: () => void;
  onCancel: () => void;
}

/** The phrase the user types to let the bot trade: the label exactly as it is. */
export function confirmationPhrase(label: string): string {
  return `AUTHORIZE ${label}`;
}

/** Lets the bot place orders on one connection within a cap per order and per day. */
export function AuthorizeTradingDialog({ connection, onDone, onCancel }: AuthorizeTradingDialogProps) {
  const id = useId();
  const real = connection.real_money;
  const phrase = confirmationPhrase(connection.label);
  const [perOrder, setPerOrder] = useState(real ? "1000" : "5000");
  const [perDay, setPerDay] = useState(real ? "5000" : "25000");
  const [typed, setTyped] = useState("");
  const action = useAction();
  const first = useRef<HTMLInputElement>(null);

  const matches = confirmsPhrase(typed, phrase);

  const submit = async (e: Event) => {
    e.preventDefault();
    if (!matches) return;
    const done = await action.run(() =>
      authorizeTrading(connection.id, {
        max_order_value: Number(perOrder),
        daily_notional_cap: Number(perDay),
        confirm: typed,
      }).then(() => undefined),
    );
    if (done) onDone();
  };

  return (
    <Modal labelledBy={`${id}-name`} onEscape={onCancel} initialFocus={first}>
      <span id={`${id}-name`} hidden>
        Authorize the bot
      </span>
      <form class="card modal stack" onSubmit={(e) => void submit(e)}>
        <h2>Let the bot trade on {connection.label}</h2>
        {real ? (
          <div class="alert err">
            <b>This is a real-money account.</b> The bot can buy and sell with your real cash, and you can lose money.
            Automated strategies still have to pass a backtest, the risk engine and the kill switch, but none of that
            predicts the future.
          </div>
        ) : (
          <div class="alert info">This is a practice account: fake money only.</div>
        )}
        <div class="grid2">
          <label>
            Max per order ($)
            <input
              ref={first}
              type="number"
              required
              min={1}
              max={25000}
              step={1}
              value={perOrder}
              onInput={(e) => setPerOrder(e.currentTarget.value)}
            />
          </label>
          <label>
            Max per day ($)
            <input
              type="number"
              required
              min={1}
              max={250000}
              step={1}
              value={perDay}
              onInput={(e) => setPerDay(e.currentTarget.value)}
            />
          </label>
        </div>
        <TypedConfirmField phrase={phrase} value={typed} onValue={setTyped} />
        <p class="fine">
          You can stop the bot instantly from this screen or with the kill switch. Open positions are never sold
          automatically.
        </p>
        {action.message && (
          <div class="alert err" role="alert">
            {action.message.text}
          </div>
        )}
        <div class="row">
          <button type="submit" class="btn primary" disabled={action.busy || !matches}>
            {action.busy ? "Authorizing..." : "Authorize"}
          </button>
          <button type="button" class="btn ghost" onClick={onCancel}>
            Cancel
          </button>
        </div>
      </form>
    </Modal>
  );
}
