import { useEffect, useRef, useState } from "preact/hooks";
import { deleteConnection, getCatalog, listConnections, revokeTrading } from "../../client/brokers";
import type { BrokerCatalogEntry, BrokerConnection } from "../../client/types/Brokers";
import { useFrame } from "../frame/useFrame";
import { formatMoney } from "../widgets/format";
import { MessageLine } from "../widgets/MessageLine";
import { useAction } from "../widgets/useAction";
import { useConfirm } from "../widgets/useConfirm";
import { useLoad } from "../widgets/useLoad";
import { AuthorizeTradingDialog } from "./AuthorizeTradingDialog";
import { ConnectBrokerDialog } from "./ConnectBrokerDialog";
import { accountModeLabel, catalogStatus } from "./brokerLabels";
import { FailedLoad } from "../widgets/LoadFailed";

/** The connections this view lists: active ones, without the service's own practice account. */
export function shownConnections(list: readonly BrokerConnection[]): BrokerConnection[] {
  return list.filter((c) => c.status === "active" && c.provider !== "paper");
}

/**
 * The refusal of one more connection, told before any key is typed: null while the plan has
 * room. Every stored connection counts, the built-in practice account does not.
 */
export function connectionLimitText(list: readonly BrokerConnection[], allowed: number): string | null {
  const held = list.filter((c) => c.provider !== "paper").length;
  if (held < allowed) return null;
  const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
  return allowed <= 0
    ? "Your plan includes no broker connections."
    : `Your plan allows ${plural(allowed, "broker connection")}, and ${held === 1 ? "1 is" : `${held} are`} in use. Disconnect one, or change your plan.`;
}

/** A local clock time as two-digit hour and minute. */
function clockTime(iso: string | null | undefined): string {
  if (!iso) return "";
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return "";
  return at.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
}

function ConnectionCard({
  c,
  automated,
  busy,
  onAuthorize,
  onRevoke,
  onDisconnect,
}: {
  c: BrokerConnection;
  automated: boolean;
  busy: boolean;
  onAuthorize: () => void;
  onRevoke: () => void;
  onDisconnect: () => void;
}) {
  return (
    <article class="card bcard" aria-label={c.label}>
      <div class="row between wrap">
        <div class="stack sm">
          <div class="row wrap">
            <b>{c.label}</b>
            {c.real_money ? <span class="chip live">real money</span> : <span class="chip paper">practice</span>}
            <span class="chip">{accountModeLabel(c.provider)}</span>
            {c.trade_enabled && !c.trading_pending && <span class="chip warnc">bot may trade</span>}
            {c.trading_pending && <span class="chip warnc">cooling-off: bot starts {clockTime(c.trading_active_from)}</span>}
          </div>
          <span class="muted">key {c.hint ?? ""}</span>
        </div>
        <div class="row wrap">
          {c.can_trade && !c.trade_enabled && (
            <button type="button" class="btn primary sm" disabled={busy} onClick={onAuthorize}>
              Let the bot trade
            </button>
          )}
          {c.trade_enabled && (
            <button type="button" class="btn sm" disabled={busy} onClick={onRevoke}>
              Stop the bot trading
            </button>
          )}
          <button type="button" class="btn ghost sm" disabled={busy} onClick={onDisconnect}>
            Disconnect
          </button>
        </div>
      </div>
      {c.trading_pending && (
        <div class="alert info">
          Safety delay: the bot cannot place orders on this real-money account until the time above. You were emailed.
          Press "Stop the bot trading" if this was not you.
        </div>
      )}
      {c.trade_enabled && (
        <p class="muted">
          Caps: up to {formatMoney(c.max_order_value ?? 0, 2)} per order and {formatMoney(c.daily_notional_cap ?? 0, 2)}{" "}
          per day.
        </p>
      )}
      {c.can_trade && !c.trade_enabled && !automated && <p class="fine">Letting the bot trade is a Pro feature.</p>}
    </article>
  );
}

function CatalogCard({ entry, onConnect }: { entry: BrokerCatalogEntry; onConnect: () => void }) {
  const status = catalogStatus(entry.status);
  const chips = entry.auth !== undefined || entry.assets !== undefined;
  return (
    <article class={status.supported ? "card bcard" : "card bcard dim"} aria-label={entry.name}>
      <div class="row between">
        <b>{entry.name}</b>
        <span class={status.cls}>{status.chip}</span>
      </div>
      <p class="muted">{entry.how}</p>
      {entry.why && <p class="fine">{entry.why}</p>}
      {chips && (
        <div class="row wrap">
          {entry.auth && <span class="chip">{entry.auth}</span>}
          {entry.region && <span class="chip">{entry.region}</span>}
          {(entry.assets ?? []).map((a) => (
            <span key={`a:${a}`} class="chip">
              {a}
            </span>
          ))}
          {(entry.order_types ?? []).map((t) => (
            <span key={`o:${t}`} class="chip">
              {t} orders
            </span>
          ))}
          {entry.practice === true && <span class="chip paper">practice account available</span>}
          {entry.practice === false && <span class="chip warnc">real money only</span>}
        </div>
      )}
      {entry.verified && (
        <p class="fine">
          <b>Checked so far:</b> {entry.verified}
        </p>
      )}
      {entry.approval && (
        <p class="fine">
          <b>Approval:</b> {entry.approval}
        </p>
      )}
      {status.supported && (
        <div class="row wrap">
          <button type="button" class="btn primary sm" onClick={onConnect} aria-label={`Connect ${entry.name}`}>
            Connect
          </button>
          {entry.get_keys && <span class="fine">Get keys: {entry.get_keys}</span>}
        </div>
      )}
    </article>
  );
}

/** The user's broker connections with their trading state, and the catalog to connect another. */
export function BrokersView() {
  const { me, go } = useFrame();
  const connections = useLoad(listConnections, []);
  const catalog = useLoad(getCatalog, []);
  const action = useAction();
  const [confirmDialog, ask] = useConfirm();
  const [connecting, setConnecting] = useState<BrokerCatalogEntry | null>(null);
  const [authorizing, setAuthorizing] = useState<BrokerConnection | null>(null);
  // The plan's limit, said where Connect was pressed instead of after the keys and the password.
  const [atLimit, setAtLimit] = useState<string | null>(null);
  const limitRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (atLimit) limitRef.current?.scrollIntoView?.({ block: "nearest" });
  }, [atLimit]);

  const list = shownConnections(connections.data ?? []);
  const entries = catalog.error === undefined ? (catalog.data ?? []) : [];

  // A connection gone frees a place: the old refusal no longer holds.
  const freed = () => setAtLimit(null);

  const revoke = (c: BrokerConnection) =>
    void action.run(async () => {
      await revokeTrading(c.id);
      connections.reload();
      return "The bot can no longer trade on this broker. Open positions were not sold.";
    });

  const disconnect = async (c: BrokerConnection) => {
    const yes = await ask({
      title: "Disconnect",
      text: `Disconnect ${c.label}? Its stored keys are wiped and its bots are paused.`,
      confirm: "Yes",
      cancel: "No",
      danger: true,
    });
    if (!yes) return;
    await action.run(async () => {
      await deleteConnection(c.id);
      freed();
      connections.reload();
    });
  };

  return (
    <div class="stack">
      <div class="alert info">
        <b>Selmora does not hold your money and is not a broker.</b> You connect your own brokerage account through its
        official API, and the bot places orders there for you only after you authorize it, within the caps you set. We
        never ask for your broker login password.
      </div>
      <MessageLine message={action.message} />
      <section class="stack" aria-labelledby="brokers-connected">
        <h3 id="brokers-connected">Connected</h3>
        <FailedLoad load={connections} what="your connections" />
        {list.length === 0 ? (
          connections.data === undefined ? (
            connections.error === undefined && (
              <div class="skel" style={{ height: "80px" }} role="status" aria-label="Loading connections" />
            )
          ) : (
            <div class="card empty">Nothing connected yet. Pick a broker below.</div>
          )
        ) : (
          list.map((c) => (
            <ConnectionCard
              key={String(c.id)}
              c={c}
              automated={me.features.automated_mode}
              busy={action.busy}
              onAuthorize={() => {
                action.clear();
                setAuthorizing(c);
              }}
              onRevoke={() => revoke(c)}
              onDisconnect={() => void disconnect(c)}
            />
          ))
        )}
      </section>
      <section class="stack" aria-labelledby="brokers-add">
        <h3 id="brokers-add">Add a broker</h3>
        {atLimit && (
          <div class="alert err" role="alert" ref={limitRef}>
            {atLimit}{" "}
            <button type="button" class="link" onClick={() => go("plans")}>
              See plans
            </button>
          </div>
        )}
        <FailedLoad load={catalog} what="the brokers" />
        <div class="grid2">
          {entries.map((entry) => (
            <CatalogCard
              key={entry.id}
              entry={entry}
              onConnect={() => {
                action.clear();
                const refusal = connections.data ? connectionLimitText(connections.data, me.features.max_broker_connections) : null;
                setAtLimit(refusal);
                if (refusal === null) setConnecting(entry);
              }}
            />
          ))}
        </div>
      </section>
      {connecting && (
        <ConnectBrokerDialog
          entry={connecting}
          liveAllowed={Boolean(me.live_brokers)}
          onCancel={() => setConnecting(null)}
          onDone={() => {
            setConnecting(null);
            action.say("ok", "Connected. Your keys are encrypted on the server.");
            connections.reload();
          }}
        />
      )}
      {authorizing && (
        <AuthorizeTradingDialog
          connection={authorizing}
          onCancel={() => setAuthorizing(null)}
          onDone={() => {
            setAuthorizing(null);
            action.say("ok", "The bot may now trade on this broker, within your caps. You can stop it any time.");
            connections.reload();
          }}
        />
      )}
      {confirmDialog}
    </div>
  );
}
