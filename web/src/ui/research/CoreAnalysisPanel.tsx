import type { CoreAnalysis } from "../../client/types/CoreAnalysis";
import { trendClass } from "../widgets/format";

const RISK_ENGINE_DETAIL =
  "independent: checks size, exposure, concentration, volatility and loss limits at order time, and can reject";

/** Where a factor's fill sits on its track, in percent; values beyond ±1 stop at the track's end. */
export function factorFill(value: number | null): { left: number; width: number; good: boolean } {
  const r = typeof value === "number" && Number.isFinite(value) ? Math.max(-1, Math.min(1, value)) : 0;
  const width = Math.abs(r) * 50;
  return r >= 0 ? { left: 50, width, good: true } : { left: 50 - width, width, good: false };
}

function Layer({ n, name, passed, detail }: { n: number; name: string; passed: boolean; detail: string }) {
  return (
    <li class={passed ? "layer pass" : "layer"}>
      <span class="ic" aria-hidden="true">
        {passed ? "✓" : "×"}
      </span>
      <b>
        {n}. {name}
        <span class="sr-only">{passed ? " (passed)" : " (not passed)"}</span>
      </b>
      <span class="muted">{detail}</span>
    </li>
  );
}

/** One layered decision: the layers in order, the risk engine's row, and the weighted factors. */
export function CoreAnalysisPanel({ core }: { core: CoreAnalysis }) {
  const factors = Object.entries(core.factors);
  return (
    <div class="stack sm">
      <ol class="layers">
        {core.layers.map((layer, i) => (
          <Layer key={i} n={i + 1} name={layer.layer} passed={layer.passed} detail={layer.detail} />
        ))}
        <Layer n={core.layers.length + 1} name="Risk engine" passed detail={RISK_ENGINE_DETAIL} />
      </ol>
      {factors.length > 0 && (
        <ul class="factors" aria-label="Weighted factors">
          {factors.map(([name, factor]) => {
            const fill = factorFill(factor.value);
            return (
              <li class="factor" key={name}>
                <span>
                  {name} <span class="fine">×{factor.weight}</span>
                </span>
                <span class="fbar" aria-hidden="true">
                  {fill.width > 0 && (
                    <span
                      class={fill.good ? "fill good" : "fill bad"}
                      style={{ left: `${fill.left}%`, width: `${fill.width}%` }}
                    />
                  )}
                </span>
                <span class={`num ${trendClass(factor.value)}`}>
                  {typeof factor.value === "number" ? factor.value.toFixed(2) : "n/a"}
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
