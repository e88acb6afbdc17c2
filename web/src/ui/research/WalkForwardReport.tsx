import type { DateWindow, Metrics } from "../../client/types/Backtest";
import type { WalkForwardResult } from "../../client/types/StrategyLab";
import { formatNumber, formatPercent, formatSignedPercent, trendClass } from "../widgets/format";
import { BacktestResultPanel } from "./BacktestResultPanel";
import { EdgeVerdictPanel } from "./EdgeVerdictPanel";
import { MetricsTiles } from "./MetricsTiles";
import { ScrollTable } from "../widgets/ScrollTable";

function SegmentRow({ name, period, m }: { name: string; period: DateWindow; m: Metrics }) {
  return (
    <tr>
      <td>
        <b>{name}</b>
      </td>
      <td class="muted">
        {period.start} to {period.end}
      </td>
      <td class={`num ${trendClass(m.total_return)}`}>{formatSignedPercent(m.total_return, 1)}</td>
      <td class="num">{formatNumber(m.sharpe, 2)}</td>
      <td class="num">{formatPercent(m.max_drawdown, 1)}</td>
      <td class="num">{m.trades}</td>
      <td class="num">{formatPercent(m.win_rate, 0)}</td>
      <td class="num">{formatNumber(m.profit_factor, 2)}</td>
    </tr>
  );
}

/** A walk-forward test: the untouched test period first, then how each segment held up. */
export function WalkForwardReport({ result }: { result: WalkForwardResult }) {
  const { segments } = result;
  const chosen = Object.entries(result.chosen_params)
    .map(([name, value]) => `${name}=${value}`)
    .join(", ");
  return (
    <div class="stack">
      <section class="card stack sm" aria-labelledby="oos-heading">
        <h2 id="oos-heading">
          Out-of-sample result
          <span class="chip">
            {segments.test.start} to {segments.test.end}
          </span>
        </h2>
        <EdgeVerdictPanel verdict={result.out_of_sample.edge_verdict} />
        <MetricsTiles metrics={result.out_of_sample} />
      </section>
      <section class="card stack sm" aria-labelledby="held-heading">
        <h2 id="held-heading">Did it hold up? Train vs validation vs test</h2>
        <ScrollTable label="Train, validation and test results" tableClass="dense">
          <thead>
            <tr>
              <th scope="col">Segment</th>
              <th scope="col">Period</th>
              <th scope="col" class="num">Return</th>
              <th scope="col" class="num">Sharpe</th>
              <th scope="col" class="num">Max DD</th>
              <th scope="col" class="num">Trades</th>
              <th scope="col" class="num">Win rate</th>
              <th scope="col" class="num">Profit factor</th>
            </tr>
          </thead>
          <tbody>
            <SegmentRow name="Train (parameters chosen here)" period={segments.train} m={result.train.best} />
            <SegmentRow name="Validation" period={segments.validation} m={result.validation} />
            <SegmentRow name="Test (never seen)" period={segments.test} m={result.out_of_sample} />
          </tbody>
        </ScrollTable>
        <dl class="kv">
          <dt>Parameter sets tried</dt>
          <dd>{result.trials} (the deflated Sharpe above charges for all of them)</dd>
          <dt>Chosen parameters</dt>
          <dd>{chosen}</dd>
          <dt>Train-to-validation rank agreement</dt>
          <dd>
            {formatNumber(result.train_validation_rank_correlation, 2)}{" "}
            <span class="fine">(near 0 or negative means the ranking did not carry over: overfitting)</span>
          </dd>
          <dt>Sharpe change, train to test</dt>
          <dd class={trendClass(result.sharpe_degradation_train_to_test)}>
            {formatNumber(result.sharpe_degradation_train_to_test, 2)}
          </dd>
        </dl>
        <p class="fine">{result.method}</p>
      </section>
      <BacktestResultPanel result={result.test} title="Test-period equity curve" />
    </div>
  );
}
