import { useRef, useState } from "preact/hooks";
import {
  activateStrategy,
  backtestStrategy,
  createStrategy,
  deleteStrategy,
  getExecutionQuality,
  getReadiness,
  getStrategyKinds,
  listStrategies,
  pauseStrategy,
  runStrategiesOnce,
  setStrategyApproval,
} from "../../client/bot";
import { listConnections } from "../../client/brokers";
import { errorMessage } from "../../client/errorMessage";
import type { ReadinessReport, Strategy } from "../../client/types/Strategy";
import { useFrame } from "../frame/useFrame";
import { CheckboxRow } from "../widgets/CheckboxRow";
import { Field } from "../widgets/Field";
import { MessageLine } from "../widgets/MessageLine";
import { checkName } from "../widgets/names";
import { SelectField } from "../widgets/SelectField";
import { UpgradePrompt } from "../widgets/UpgradePrompt";
import { useAction } from "../widgets/useAction";
import { useConfirm } from "../widgets/useConfirm";
import { useLoad } from "../widgets/useLoad";
import { ExecutionQualityCard } from "./ExecutionQualityCard";
import { StrategyItem } from "./StrategyItem";
import {
  BET_SIZES,
  DECLINED_OVERRIDE,
  INITIAL_FORM,
  PERMISSIONS,
  chosenConnection,
  connectionChoices,
  connectionName,
  draftBody,
  overridable,
  overrideQuestion,
  runOnceMessage,
  startedMessage,
  usableConnections,
} from "./strategyForm";
import type { StrategyForm } from "./strategyForm";
import { FailedLoad } from "../widgets/LoadFailed";

type Id = Strategy["id"];
const keyOf = (id: Id, action: string) => `${String(id)}:${action}`;

/**
 * The bot's strategies: the form for a new one, a card per strategy with its road to real
 * money, and how well their orders were filled. Nothing is polled; the list is fetched
 * again after every action. A card action's message shows on that card, beside the button
 * that was pressed, not at the top of a long page.
 */
export function StrategiesView({ onEvaluated }: { onEvaluated?: () => void } = {}) {
  const { me, go } = useFrame();
  const kinds = useLoad(getStrategyKinds, []);
  const strategies = useLoad(listStrategies, []);
  const quality = useLoad(() => getExecutionQuality(30), []);
  const connections = useLoad(listConnections, []);
  const usable = usableConnections(connections.data);
  const list = strategies.data ?? [];

  const [form, setForm] = useState<StrategyForm>(INITIAL_FORM);
  const [busy, setBusyState] = useState<string | null>(null);
  // Read by the handlers: two clicks in one frame both see the state as it was.
  const busyNow = useRef<string | null>(null);
  const setBusy = (key: string | null) => {
    busyNow.current = key;
    setBusyState(key);
  };
  const [creating, setCreating] = useState(false);
  const [readiness, setReadiness] = useState<ReadonlyMap<string, ReadinessReport>>(new Map());
  const action = useAction({ overlap: true });
  // The card whose action the message answers; none for the form's own actions.
  const [messageAt, setMessageAt] = useState<string | null>(null);
  const [question, ask] = useConfirm();

  const set = (change: Partial<StrategyForm>) => setForm((old) => ({ ...old, ...change }));
  const kind = kinds.data?.kinds[form.kind];
  const selected = chosenConnection(form.connection, usable);

  /**
   * Runs a card action under the busy key; the list is fetched again afterwards, whatever
   * happened. Pause stays open while another action holds the key, and then leaves it be.
   */
  const underKey = async (key: string, fn: () => Promise<string | void>, always = false) => {
    const take = busyNow.current === null;
    if (!take && !always) return;
    if (take) setBusy(key);
    setMessageAt(key.slice(0, key.lastIndexOf(":")));
    // A declined question changed nothing on the service: nothing to fetch again.
    let declined = false;
    try {
      await action.run(async () => {
        const text = await fn();
        declined = text === DECLINED_OVERRIDE;
        return text;
      });
    } finally {
      if (take) setBusy(null);
      if (!declined) strategies.reload();
    }
  };

  /** A card's message for an action that does not hold the busy key. */
  const sayOn = (s: Strategy, kind: "ok" | "err", text: string) => {
    setMessageAt(String(s.id));
    action.say(kind, text);
  };

  const create = async (event: Event) => {
    event.preventDefault();
    if (creating || selected === "") return;
    // An empty name means the kind's title; anything typed follows the name rule.
    const checked = form.name === "" ? null : checkName(form.name, "Give the strategy a name.");
    if (checked && !checked.ok) {
      action.say("err", checked.problem);
      return;
    }
    setCreating(true);
    setMessageAt(null);
    const ok = await action.run(async () => {
      await createStrategy(draftBody(checked ? { ...form, name: checked.name } : form, kinds.data, usable));
    });
    setCreating(false);
    if (ok) {
      set({ name: "" });
      strategies.reload();
    }
  };

  const evaluateNow = () => {
    if (busyNow.current !== null) return;
    setBusy("run");
    setMessageAt(null);
    void action
      .run(async () => {
        const answer = await runStrategiesOnce();
        return runOnceMessage(answer.results ?? [], answer);
      })
      .then((ran) => {
        // The evaluation may have put trades up for approval.
        if (ran) onEvaluated?.();
      })
      .finally(() => setBusy(null));
  };

  const backtest = (s: Strategy) =>
    void underKey(keyOf(s.id, "backtest"), async () => {
      await backtestStrategy(s.id);
    });

  const start = (s: Strategy) =>
    void underKey(keyOf(s.id, "activate"), async () => {
      try {
        await activateStrategy(s.id);
      } catch (error) {
        const failed = overridable(error);
        if (failed === null) throw error;
        const yes = await ask({
          title: "Start with real money?",
          text: overrideQuestion(failed),
          confirm: "Yes, start it",
          cancel: "No",
          danger: true,
        });
        if (!yes) return DECLINED_OVERRIDE;
        await activateStrategy(s.id, true);
      }
      return startedMessage(s);
    });

  const pause = (s: Strategy) =>
    void underKey(
      keyOf(s.id, "pause"),
      async () => {
        await pauseStrategy(s.id);
      },
      true,
    );

  const remove = async (s: Strategy) => {
    try {
      await deleteStrategy(s.id);
      strategies.reload();
    } catch (error) {
      sayOn(s, "err", errorMessage(error));
    }
  };

  const switchApproval = async (s: Strategy) => {
    const mode = s.approval === "auto" ? "ask" : "auto";
    if (mode === "auto") {
      const yes = await ask({
        title: "Trade automatically?",
        text: `Let "${s.name}" buy and sell on its own, without asking you each time? You can switch back any time.`,
        confirm: "Yes",
        cancel: "No",
      });
      if (!yes) return;
    }
    try {
      await setStrategyApproval(s.id, mode);
      strategies.reload();
      sayOn(s, "ok", `"${s.name}"${mode === "auto" ? " now trades automatically." : " now asks you before every trade."}`);
    } catch (error) {
      sayOn(s, "err", errorMessage(error));
    }
  };

  const toggleReadiness = async (s: Strategy) => {
    const key = String(s.id);
    if (readiness.has(key)) {
      setReadiness((old) => {
        const next = new Map(old);
        next.delete(key);
        return next;
      });
      return;
    }
    try {
      const report = await getReadiness(s.id);
      setReadiness((old) => new Map(old).set(key, report));
    } catch (error) {
      sayOn(s, "err", errorMessage(error));
    }
  };

  const kindOptions = kinds.data
    ? [
        {
          label: "Daily quantitative strategies",
          options: Object.entries(kinds.data.kinds)
            .filter(([, k]) => k.daily)
            .map(([id, k]) => ({ value: id, label: k.title })),
        },
        {
          label: "Intraday and rotation (legacy)",
          options: Object.entries(kinds.data.kinds)
            .filter(([, k]) => !k.daily)
            .map(([id, k]) => ({ value: id, label: k.title })),
        },
      ].filter((group) => group.options.length > 0)
    : [];

  return (
    <div class="stack">
      {!me.features.automated_mode && (
        <UpgradePrompt feature="Running strategies autonomously" plan="Pro" onGoToPlans={() => go("plans")} />
      )}
      {kinds.data && <div class="alert warn">{kinds.data.warning}</div>}
      <FailedLoad load={kinds} what="the strategy kinds" />
      <FailedLoad load={connections} what="your broker connections" />
      {messageAt === null && <MessageLine message={action.message} />}
      <form class="card stack" aria-labelledby="new-strategy-heading" onSubmit={create}>
        <div class="row between">
          <h2 id="new-strategy-heading">New strategy</h2>
          <button type="button" class="btn sm" disabled={busy !== null} onClick={evaluateNow}>
            {busy === "run" ? "Evaluating..." : "Evaluate active strategies now"}
          </button>
        </div>
        <div class="grid3">
          <SelectField label="Strategy" name="kind" value={form.kind} options={kindOptions} onValue={(v) => set({ kind: v })} />
          <Field label="Name" name="name" placeholder="optional" maxLength={100} value={form.name} onValue={(v) => set({ name: v })} />
          <Field
            label="Stocks to monitor (up to 30)"
            name="symbols"
            required
            autocomplete="off"
            value={form.symbols}
            onValue={(v) => set({ symbols: v })}
          />
          <Field
            label="Allocation (% of equity)"
            name="allocation"
            type="number"
            required
            min={1}
            max={100}
            step={1}
            value={form.allocation}
            onValue={(v) => set({ allocation: v })}
          />
          <SelectField label="Bet size per trade" name="bet" value={form.bet} options={BET_SIZES} onValue={(v) => set({ bet: v })} />
          <SelectField
            label="Permission"
            name="approval"
            value={form.approval}
            options={PERMISSIONS}
            onValue={(v) => set({ approval: v === "auto" ? "auto" : "ask" })}
          />
          <SelectField
            label="Broker account"
            name="connection"
            value={selected}
            options={connectionChoices(usable)}
            onValue={(v) => set({ connection: v })}
          />
        </div>
        {kind?.daily && (
          <div class="stack sm">
            <CheckboxRow checked={form.parkIdle} onChange={(on) => set({ parkIdle: on })}>
              <b>Keep idle cash in an S&amp;P 500 fund (SPY)</b> instead of sitting in cash. Recommended: in testing this
              was the biggest improvement (2023-2026 on real stocks: +100% vs +63% without it). The bot sells some SPY
              when it needs cash for a stock.
            </CheckboxRow>
            <CheckboxRow checked={form.marketFilter} onChange={(on) => set({ marketFilter: on })}>
              <b>Only buy when the whole market is rising</b> (S&amp;P 500 above its 200-day average). Smaller drops on
              real data, fewer trades.
            </CheckboxRow>
          </div>
        )}
        {kind && <p class="muted">{kind.description}</p>}
        {usable.length === 0 && (
          <div class="alert info">
            Strategies trade through your own broker.{" "}
            <button type="button" class="link" onClick={() => go("brokers")}>
              Connect one under Brokers
            </button>{" "}
            first.
          </div>
        )}
        <div class="row">
          <button type="submit" class="btn primary" disabled={selected === "" || creating}>
            {creating ? "Creating..." : "Create draft"}
          </button>
          <span class="fine">Plan limit: {me.features.max_strategies} strategies.</span>
        </div>
      </form>
      {list.map((s) => (
        <StrategyItem
          key={s.id}
          strategy={s}
          runsOn={connectionName(s, usable)}
          busy={busy}
          readiness={readiness.get(String(s.id))}
          message={messageAt === String(s.id) ? action.message : null}
          onBacktest={() => backtest(s)}
          onStart={() => start(s)}
          onPause={() => pause(s)}
          onSwitchApproval={() => void switchApproval(s)}
          onToggleReadiness={() => void toggleReadiness(s)}
          onDelete={() => void remove(s)}
        />
      ))}
      {strategies.data !== undefined && list.length === 0 && (
        <div class="card empty">No strategies yet. Create one above, backtest it, then start it.</div>
      )}
      <FailedLoad load={strategies} what="your strategies" />
      <ExecutionQualityCard load={quality} />
      {question}
    </div>
  );
}
