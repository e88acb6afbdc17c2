import type { StrategyDescriptor } from "../../client/types/StrategyLab";
import { Field } from "../widgets/Field";

export interface StrategyCardProps {
  strategy: StrategyDescriptor;
  /** Walk-forward chooses its own parameters from a grid. */
  walkForward: boolean;
  customParameters: boolean;
  params: Record<string, string>;
  onParam: (name: string, text: string) => void;
}

/** The chosen strategy's rules, and its parameter fields when the plan lets them be set. */
export function StrategyCard({ strategy: s, walkForward, customParameters, params, onParam }: StrategyCardProps) {
  return (
    <section class="card flat stack sm" aria-label={`Strategy: ${s.title}`}>
      <div class="row wrap">
        <b>{s.title}</b>
        <span class="chip">{s.family.replaceAll("_", " ")}</span>
      </div>
      <p class="muted">{s.description}</p>
      <dl class="kv">
        <dt>Entry</dt>
        <dd>{s.entry_rule}</dd>
        <dt>Exit</dt>
        <dd>{s.exit_rule}</dd>
        <dt>Risk constraints</dt>
        <dd>{s.risk.join("; ")}</dd>
        <dt>Data needed</dt>
        <dd>
          {s.data.join(", ")}; {s.warmup_bars} warm-up bars
        </dd>
      </dl>
      {walkForward ? (
        <p class="fine">Walk-forward tries a small built-in parameter grid on the training period only.</p>
      ) : customParameters ? (
        <div class="grid3 params">
          {Object.entries(s.params).map(([name, spec]) => (
            <div class="stack sm" key={name}>
              <Field
                label={
                  <span>
                    {spec.label || name}{" "}
                    <span class="fine">
                      ({spec.min}–{spec.max})
                    </span>
                  </span>
                }
                type="number"
                name={name}
                min={spec.min}
                max={spec.max}
                step="any"
                placeholder={String(spec.default)}
                value={params[name] ?? ""}
                onValue={(text) => onParam(name, text)}
              />
            </div>
          ))}
        </div>
      ) : (
        <p class="fine">Default parameters. Custom parameters are part of the Max plan.</p>
      )}
    </section>
  );
}
