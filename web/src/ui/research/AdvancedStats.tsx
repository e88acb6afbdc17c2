import type { ComponentChildren } from "preact";
import type { AnalysisReport } from "../../client/types/AnalysisReport";
import { ReturnsHistogram } from "../widgets/charts/ReturnsHistogram";
import { formatNumber, formatPercent, formatSignedPercent } from "../widgets/format";
import { Pairs } from "./Pairs";

/** The return distribution and the models, for plans that include the advanced statistics. */
export function AdvancedStats({ report }: { report: AnalysisReport }) {
  const d = report.distribution;
  const garch = report.garch;
  const regime = report.probability_in_regime;
  const models: [string, ComponentChildren][] = [
    [
      "GARCH(1,1) forecast vol (21d)",
      garch?.ok ? formatPercent(garch.forecast_vol_annual, 0) : garch?.note || "n/a",
    ],
  ];
  if (garch?.ok) {
    models.push(
      ["GARCH persistence / half-life", `${formatNumber(garch.persistence, 3)} / ${formatNumber(garch.half_life_days, 0)} days`],
      ["Long-run volatility", formatPercent(garch.long_run_vol_annual, 0)],
    );
  }
  models.push(
    [
      "Hurst exponent",
      <>
        {formatNumber(report.hurst, 2)} <span class="fine">(0.5 = random walk)</span>
      </>,
    ],
    [
      "Lag-1 autocorrelation",
      <>
        {formatNumber(report.autocorrelation?.lag1, 3)}{" "}
        <span class="fine">Ljung-Box p = {formatNumber(report.autocorrelation?.ljung_box_p, 3)}</span>
      </>,
    ],
    [
      "Beta vs SPY",
      <>
        {formatNumber(report.beta?.beta, 2)} <span class="fine">corr {formatNumber(report.beta?.correlation, 2)}</span>
      </>,
    ],
    [
      "P(up in 21d) in this regime",
      typeof regime?.p_up === "number"
        ? `${formatPercent(regime.p_up, 0)} (regime: ${regime.conditioned_on ?? ""})`
        : regime?.note || "n/a",
    ],
  );

  return (
    <div class="grid2 pair">
      <section class="card stack sm" aria-labelledby="dist-heading">
        <h2 id="dist-heading">Return distribution (3 years)</h2>
        {d?.histogram ? (
          <>
            <ReturnsHistogram counts={d.histogram.counts} edges={d.histogram.edges} />
            <Pairs
              pairs={[
                ["Annual mean / volatility", `${formatSignedPercent(d.mean_annual, 1)} / ${formatPercent(d.vol_annual, 1)}`],
                ["Skew / excess kurtosis", `${formatNumber(d.skew, 2)} / ${formatNumber(d.excess_kurtosis, 2)}`],
                ["1-day VaR / CVaR (95%)", `${formatPercent(d.var95_daily, 2)} / ${formatPercent(d.cvar95_daily, 2)}`],
                ["Worst / best day", `${formatSignedPercent(d.worst_day, 1)} / ${formatSignedPercent(d.best_day, 1)}`],
                ["Normal distribution?", d.normal_at_5pct ? "not rejected" : "rejected (fat tails)"],
              ]}
            />
          </>
        ) : (
          <p class="muted">{d?.note || "n/a"}</p>
        )}
      </section>
      <section class="card stack sm" aria-labelledby="models-heading">
        <h2 id="models-heading">Models</h2>
        <Pairs pairs={models} />
        {report.probability?.caveat && <p class="fine">{report.probability.caveat}</p>}
      </section>
    </div>
  );
}
