import { useMemo, useState } from "preact/hooks";
import { getCorrelation, getStrategies, runBacktest, runCompare, runMonteCarlo, runWalkForward } from "../../client/quant";
import type { BacktestResult } from "../../client/types/Backtest";
import type {
  CompareResult,
  CorrelationResult,
  LabNote,
  MonteCarloResult,
  WalkForwardResult,
} from "../../client/types/StrategyLab";
import { useFrame } from "../frame/useFrame";
import { CheckboxRow } from "../widgets/CheckboxRow";
import { Field } from "../widgets/Field";
import { MessageLine } from "../widgets/MessageLine";
import { SelectField } from "../widgets/SelectField";
import { TabStrip, tabPanelProps } from "../widgets/TabStrip";
import { UpgradePrompt } from "../widgets/UpgradePrompt";
import { useAction } from "../widgets/useAction";
import { useLoad } from "../widgets/useLoad";
import { BacktestResultPanel } from "./BacktestResultPanel";
import { CompareReport } from "./CompareReport";
import { CorrelationReport } from "./CorrelationReport";
import { MonteCarloReport } from "./MonteCarloReport";
import { StrategyCard } from "./StrategyCard";
import { WalkForwardReport } from "./WalkForwardReport";
import { MODES, RANGES, firstSymbols, labRequest, modeOpen, planRange, rangeOpen } from "./labForm";
import type { LabInputs, LabMode } from "./labForm";
import { FailedLoad } from "../widgets/LoadFailed";

type Results = {
  backtest?: BacktestResult | LabNote;
  walk?: WalkForwardResult | LabNote;
  compare?: CompareResult | LabNote;
  mc?: MonteCarloResult | LabNote;
  corr?: CorrelationResult;
};

const INTRO = (
  <div class="alert info">
    A backtest measures the past under modelled costs. It is evidence to weigh, never a promise. The honest test is{" "}
    <b>walk-forward</b>: parameters are chosen on older data and judged on newer data they never saw.
  </div>
);

function isNote(answer: object): answer is LabNote {
  return "ok" in answer && answer.ok === false;
}

function ModeResult({ mode, results }: { mode: LabMode; results: Results }) {
  const answer = results[mode];
  if (!answer) return null;
  if (isNote(answer)) return <div class="alert warn" role="status">{answer.note}</div>;
  switch (mode) {
    case "backtest":
      return <BacktestResultPanel result={answer as BacktestResult} />;
    case "walk":
      return <WalkForwardReport result={answer as WalkForwardResult} />;
    case "compare":
      return <CompareReport result={answer as CompareResult} />;
    case "mc":
      return <MonteCarloReport result={answer as MonteCarloResult} />;
    case "corr":
      return <CorrelationReport result={answer as CorrelationResult} />;
  }
}

/**
 * The Strategy Lab: one form for five kinds of run. Each mode keeps its own last result,
 * filed under the mode the run was started in, so switching tabs while a run is out never
 * puts one mode's answer under another.
 */
export function StrategyLabView() {
  const { me, go } = useFrame();
  const features = me.features;
  const strategies = useLoad(getStrategies, []);
  const list = strategies.data?.strategies ?? [];
  const [mode, setMode] = useState<LabMode>("backtest");
  const [inputs, setInputs] = useState<LabInputs>(() => ({
    strategy: "selmora_core",
    symbols: firstSymbols(features.max_backtest_symbols),
    range: planRange(features),
    capital: "100000",
    fees: "1",
    slippage: "5",
    risk: "1",
    params: {},
    ticked: ["selmora_core", "trend_ema", "donchian_breakout"],
  }));
  const [results, setResults] = useState<Results>({});
  const action = useAction();

  const info = MODES.find((m) => m.id === mode) ?? MODES[0]!;
  const open = modeOpen(info, features);
  const chosen = list.find((s) => s.key === inputs.strategy);
  const set = (change: Partial<LabInputs>) => setInputs((old) => ({ ...old, ...change }));
  const tick = (key: string, on: boolean) =>
    setInputs((old) => ({
      ...old,
      ticked: on ? [...old.ticked.filter((k) => k !== key), key] : old.ticked.filter((k) => k !== key),
    }));

  const disabled = action.busy || !open || (mode === "compare" && inputs.ticked.length < 2);

  const run = (event: Event) => {
    event.preventDefault();
    if (disabled) return;
    // The mode and inputs as they were when Run was pressed.
    const ran = mode;
    const request = labRequest(ran, inputs);
    void action.run(async () => {
      let answer: Results[LabMode];
      if (ran === "backtest") answer = await runBacktest(request);
      else if (ran === "walk") answer = await runWalkForward(request);
      else if (ran === "compare") answer = await runCompare(request);
      else if (ran === "mc") answer = await runMonteCarlo(request, 1000);
      else answer = await getCorrelation(request.symbols, request.range);
      setResults((old) => ({ ...old, [ran]: answer }));
    });
  };

  // The same element while neither the mode nor the results change: the renders of typing and
  // of a run's busy mark then skip the shown result, with its long trade table.
  const result = useMemo(() => <ModeResult mode={mode} results={results} />, [mode, results]);
  const withStrategy = mode !== "compare" && mode !== "corr";

  return (
    <div class="stack">
      {INTRO}
      <TabStrip
        tabs={MODES.map((m) => ({ id: m.id, text: m.label, plan: modeOpen(m, features) ? undefined : m.plan }))}
        selected={mode}
        onSelect={setMode}
        label="Kind of test"
        idPrefix="lab"
      />
      <div class="stack" {...tabPanelProps("lab", mode)}>
        {!open && info.plan && <UpgradePrompt feature={info.label} plan={info.plan} onGoToPlans={() => go("plans")} />}
        <form class="card stack" onSubmit={run} aria-label="Test settings">
          <div class="grid3">
            {withStrategy && (
              <SelectField
                label="Strategy"
                value={chosen ? inputs.strategy : ""}
                onValue={(key) => set({ strategy: key, params: {} })}
                options={list.map((s) => ({ value: s.key, label: s.title }))}
              />
            )}
            <Field
              label={`Symbols (max ${features.max_backtest_symbols})`}
              required
              autocomplete="off"
              value={inputs.symbols}
              onValue={(symbols) => set({ symbols })}
            />
            <SelectField
              label="History"
              value={inputs.range}
              onValue={(range) => set({ range })}
              options={RANGES.map((r) => {
                const allowed = rangeOpen(r.id, features);
                return { value: r.id, label: allowed ? r.label : `${r.label} (higher plan)`, disabled: !allowed };
              })}
            />
            {mode !== "corr" && (
              <>
                <Field
                  label="Starting capital ($)"
                  type="number"
                  min={1000}
                  step={1}
                  value={inputs.capital}
                  onValue={(capital) => set({ capital })}
                />
                <Field
                  label="Fees per side (bps)"
                  type="number"
                  min={0}
                  max={100}
                  step="any"
                  value={inputs.fees}
                  onValue={(fees) => set({ fees })}
                />
                <Field
                  label="Slippage per side (bps)"
                  type="number"
                  min={0}
                  max={200}
                  step="any"
                  value={inputs.slippage}
                  onValue={(slippage) => set({ slippage })}
                />
                <Field
                  label="Risk per trade (% of equity)"
                  type="number"
                  min={0.05}
                  max={5}
                  step="any"
                  value={inputs.risk}
                  onValue={(risk) => set({ risk })}
                />
              </>
            )}
          </div>
          {mode === "compare" && (
            <div class="row wrap picks" role="group" aria-label="Strategies to compare">
              {list.map((s) => (
                <CheckboxRow key={s.key} checked={inputs.ticked.includes(s.key)} onChange={(on) => tick(s.key, on)}>
                  {s.title}
                </CheckboxRow>
              ))}
            </div>
          )}
          {withStrategy && chosen && (
            <StrategyCard
              strategy={chosen}
              walkForward={mode === "walk"}
              customParameters={features.custom_parameters}
              params={inputs.params}
              onParam={(name, text) => setInputs((old) => ({ ...old, params: { ...old.params, [name]: text } }))}
            />
          )}
          <div class="row wrap">
            <button type="submit" class="btn primary" disabled={disabled}>
              {action.busy ? "Running..." : "Run"}
            </button>
            {action.busy && (
              <span class="muted" role="status">
                Downloading history and simulating. Long ranges take a little while.
              </span>
            )}
          </div>
        </form>
        {action.message ? <MessageLine message={action.message} /> : <FailedLoad load={strategies} />}
        {result}
      </div>
    </div>
  );
}
