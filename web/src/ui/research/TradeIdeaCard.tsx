import type { TradeIdea } from "../../client/types/AnalysisReport";
import { StatTile } from "../widgets/StatTile";
import { formatPercent, formatSignedPercent, trendClass } from "../widgets/format";

const VERDICTS: Record<string, string> = { buy: "Buy", wait: "Wait", avoid: "Avoid" };

function pct0(value: number | undefined): string {
  return formatPercent(value, 0);
}

/** "How the bot thinks about this": the trade idea's odds, payoff and size, step by step. */
export function TradeIdeaCard({ idea }: { idea: TradeIdea }) {
  const label = Object.hasOwn(VERDICTS, idea.verdict) ? VERDICTS[idea.verdict] : idea.verdict;
  const chip = idea.verdict === "buy" ? "chip ok" : idea.verdict === "avoid" ? "chip live" : "chip warnc";
  const [low, high] = idea.p_win_range;
  return (
    <section class="card think stack sm" aria-label="How the bot thinks about this">
      <div class="row between wrap">
        <h2>How the bot thinks about this</h2>
        <span class={chip}>
          {label} · {idea.confidence} confidence
        </span>
      </div>
      <div class="kpis">
        <StatTile
          label="Chance of a win"
          value={pct0(idea.p_win)}
          sub={`range ${pct0(low)}-${pct0(high)}; normal ${pct0(idea.base_win_rate)}`}
        />
        <StatTile
          label="Expected value per trade"
          value={formatSignedPercent(idea.expected_value, 2)}
          sub={`pessimistic ${formatSignedPercent(idea.expected_value_pessimistic, 2)}`}
          cls={trendClass(idea.expected_value)}
        />
        <StatTile
          label="Past setups"
          value={idea.setups}
          sub={`${idea.setup_wins} wins, ${idea.horizon_bars}-day horizon`}
        />
        <StatTile
          label="Bet size (quarter Kelly)"
          value={pct0(idea.suggested_max_position)}
          sub="most to put in this stock"
        />
      </div>
      <ol class="steps muted">
        {idea.steps.map((step, i) => (
          <li key={i}>
            <b>{step.title}.</b> {step.text}
          </li>
        ))}
      </ol>
      {idea.math_disagrees_with_signal && (
        <div class="alert warn">
          The signal says buy, but the payoff math does not. Treat this one with extra caution.
        </div>
      )}
      <p class="fine">
        Worked out from price history with fixed formulas (base rate, Bayes' rule, expected value, Kelly), not by an AI
        model. Probabilities describe the past, not a promise.
      </p>
    </section>
  );
}
