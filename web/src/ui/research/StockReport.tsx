import { useMemo } from "preact/hooks";
import type { AnalysisReport, Level, Technicals } from "../../client/types/AnalysisReport";
import { useFrame } from "../frame/useFrame";
import { StatTile } from "../widgets/StatTile";
import { UpgradePrompt } from "../widgets/UpgradePrompt";
import type { ChartSeries } from "../widgets/charts/ChartSeries";
import { LineChart } from "../widgets/charts/LineChart";
import type { PriceLevel } from "../widgets/charts/PriceLevel";
import { PriceChart } from "../widgets/charts/PriceChart";
import { formatNumber, formatPercent, formatSignedPercent, trendClass } from "../widgets/format";
import { AdvancedStats } from "./AdvancedStats";
import { Pairs } from "./Pairs";
import { CoreAnalysisPanel } from "./CoreAnalysisPanel";
import { TradeIdeaCard } from "./TradeIdeaCard";
import { ScrollTable } from "../widgets/ScrollTable";

const RSI_BANDS = [30, 70];
const MACD_BANDS = [0];
const ADVANCED_FEATURE =
  "Advanced statistics (return distribution, GARCH volatility forecast, Hurst exponent, autocorrelation, beta, regime-conditional probability)";

type Figure = number | null | undefined;

function joined(values: Figure[], format: (value: Figure) => string): string {
  return values.map(format).join(" / ");
}

const num = (digits: number) => (value: Figure) => formatNumber(value, digits);
const pct = (digits: number) => (value: Figure) => formatPercent(value, digits);

function technicalPairs(t: Technicals): [string, string][] {
  return [
    ["SMA 20 / 50 / 200", joined([t.sma20, t.sma50, t.sma200], num(2))],
    ["EMA 12 / 26", joined([t.ema12, t.ema26], num(2))],
    ["MACD / signal / hist", joined([t.macd, t.macd_signal, t.macd_hist], num(3))],
    ["Bollinger upper / lower", joined([t.bb_upper, t.bb_lower], num(2))],
    ["%B / bandwidth", `${formatNumber(t.bb_pct_b, 2)} / ${formatNumber(t.bb_width, 3)}`],
    ["VWAP (20d)", formatNumber(t.vwap20, 2)],
    ["Momentum 20d / 63d", joined([t.momentum_20d, t.momentum_63d], (v) => formatSignedPercent(v, 1))],
    ["Money Flow Index", formatNumber(t.mfi14, 1)],
  ];
}

function LevelRow({ kind, level }: { kind: "Support" | "Resistance"; level: Level }) {
  return (
    <tr>
      <td class={kind === "Support" ? "up" : "down"}>{kind}</td>
      <td class="num">{formatNumber(level.price, 2)}</td>
      <td class="num">{level.touches}</td>
      <td class="num">{level.distance_pct}%</td>
    </tr>
  );
}

function coreChip(report: AnalysisReport) {
  const core = report.core;
  if (!core) return null;
  if (core.entry) return <span class="chip ok">all layers agree: entry signal</span>;
  return <span class="chip">{core.exit ? "exit condition" : "no entry"}</span>;
}

/** The body of an analysis whose `ok` is true, top to bottom as the tab lays it out. */
export function StockReport({ report }: { report: AnalysisReport }) {
  const { go } = useFrame();
  const t = report.technicals ?? {};
  const vol = report.volatility ?? {};
  const probability = report.probability ?? {};
  const levels = report.support_resistance ?? { support: [], resistance: [], method: "" };
  const warnings = report.data_quality?.warnings ?? [];
  const anomalies = report.anomalies ?? { items: [], method: "" };
  const stance = report.stance ?? { label: "", evidence: [], disclaimer: "" };
  const rows = report.chart ?? [];
  const ci = probability.ci95;

  // Built once per report: the charts redraw whenever their inputs change identity.
  const drawn = useMemo(() => {
    const priceLevels: PriceLevel[] = [
      ...levels.support.slice(0, 2).map((l) => ({ price: l.price, kind: "support" })),
      ...levels.resistance.slice(0, 2).map((l) => ({ price: l.price, kind: "resistance" })),
    ];
    const points = (field: "rsi" | "macd" | "macds") =>
      rows.flatMap((r) => (typeof r[field] === "number" ? [{ t: r.t, v: r[field] as number }] : []));
    const rsi: ChartSeries[] = [{ name: "RSI", color: "--c3", points: points("rsi") }];
    const macd: ChartSeries[] = [
      { name: "MACD", color: "--c1", points: points("macd") },
      { name: "Signal", color: "--c2", points: points("macds") },
    ];
    return { priceLevels, rsi, macd };
    // The report is the unit: its parts never change on their own.
  }, [report]);

  return (
    <div class="stack">
      {warnings.length > 0 && (
        <div class="alert warn">
          <b>Data quality:</b> {warnings.join(" ")}
        </div>
      )}
      <div class="kpis">
        <StatTile
          label={`${report.symbol} close`}
          value={formatNumber(t.close, 2)}
          sub={`ATR ${formatNumber(t.atr14, 2)} (${formatNumber(t.atr_pct, 2)}%)`}
        />
        <StatTile
          label="Stance"
          value={
            <span class={`chip stance ${stance.label}`} style={{ fontSize: "14px", marginLeft: 0 }}>
              {stance.label}
            </span>
          }
          sub="from measured evidence"
        />
        <StatTile
          label="Regime"
          value={<span style={{ fontSize: "14px" }}>{report.regime?.label ?? "n/a"}</span>}
          sub={`vol percentile ${formatNumber(report.regime?.vol_percentile, 0)}`}
        />
        <StatTile
          label="Trend (63d)"
          value={formatSignedPercent(report.trend?.drift_annual, 0)}
          sub={`t = ${formatNumber(report.trend?.t_stat, 1)}, p = ${formatNumber(report.trend?.p_value, 3)}`}
          cls={trendClass(report.trend?.drift_annual)}
        />
        <StatTile label="RSI (14)" value={formatNumber(t.rsi14, 1)} sub={t.rsi_zone ?? ""} />
        <StatTile
          label="Volatility (21d)"
          value={formatPercent(vol.realized_21d, 0)}
          sub={`EWMA ${formatPercent(vol.ewma, 0)}`}
        />
        <StatTile
          label="P(up in 21d)"
          value={formatPercent(probability.p_up, 0)}
          sub={ci && ci.length === 2 ? `95% CI ${formatPercent(ci[0], 0)}–${formatPercent(ci[1], 0)}` : "historical frequency"}
        />
      </div>

      <section class="card stack sm" aria-labelledby="stock-chart-heading">
        <div class="row between wrap">
          <h2 id="stock-chart-heading">{report.symbol} price, moving averages, Bollinger Bands, volume</h2>
          <span class="fine legend">
            SMA20 <b style={{ color: "var(--c1)" }}>━</b> SMA50 <b style={{ color: "var(--c2)" }}>━</b> SMA200{" "}
            <b style={{ color: "var(--c3)" }}>━</b> · dashed lines: support / resistance
          </span>
        </div>
        <PriceChart rows={rows} levels={drawn.priceLevels} />
        <div class="grid2">
          <div class="stack sm">
            <h3>RSI (14)</h3>
            <LineChart series={drawn.rsi} height={130} bands={RSI_BANDS} />
          </div>
          <div class="stack sm">
            <h3>MACD (12, 26, 9)</h3>
            <LineChart series={drawn.macd} height={130} bands={MACD_BANDS} />
          </div>
        </div>
      </section>

      {report.thinking && <TradeIdeaCard idea={report.thinking} />}

      <div class="grid2 pair">
        <section class="card stack sm" aria-labelledby="core-heading">
          <h2 id="core-heading">
            Selmora Core: layered decision
            {coreChip(report)}
          </h2>
          <p class="muted">
            A trade is only proposed when every layer agrees. Each layer is a measured quantity; the weights are fixed,
            not fitted.
          </p>
          {report.core ? (
            <CoreAnalysisPanel core={report.core} />
          ) : (
            <p class="muted">Needs about 275 daily bars of history.</p>
          )}
        </section>
        <section class="card stack sm" aria-labelledby="evidence-heading">
          <h2 id="evidence-heading">Evidence behind the stance</h2>
          <ul class="facts">
            {stance.evidence.map((line, i) => (
              <li key={i}>{line}</li>
            ))}
          </ul>
          <h3>Strategy signals on the latest bar</h3>
          <ScrollTable label="Strategy signals" tableClass="dense">
            <thead>
              <tr>
                <th scope="col">Strategy</th>
                <th scope="col">Entry</th>
                <th scope="col">Exit</th>
                <th scope="col" class="num">
                  Stop if entered
                </th>
              </tr>
            </thead>
            <tbody>
              {(report.strategies ?? []).map((s) => (
                <tr key={s.key}>
                  <td>{s.title ?? s.key}</td>
                  {s.state !== undefined ? (
                    <td colSpan={3} class="muted">
                      not enough history
                    </td>
                  ) : (
                    <>
                      <td>{s.entry_today ? <span class="chip ok flush">yes</span> : <span class="muted">no</span>}</td>
                      <td>{s.exit_today ? <span class="chip warnc flush">yes</span> : <span class="muted">no</span>}</td>
                      <td class="num">{typeof s.stop_if_entered === "number" ? String(s.stop_if_entered) : "n/a"}</td>
                    </>
                  )}
                </tr>
              ))}
            </tbody>
          </ScrollTable>
          <p class="fine">{stance.disclaimer}</p>
        </section>
      </div>

      <div class="grid3">
        <section class="card stack sm" aria-labelledby="tech-heading">
          <h2 id="tech-heading">Technical indicators</h2>
          <Pairs pairs={technicalPairs(t)} />
        </section>
        <section class="card stack sm" aria-labelledby="levels-heading">
          <h2 id="levels-heading">Support and resistance</h2>
          <ScrollTable label="Levels list" tableClass="dense">
            <thead>
              <tr>
                <th scope="col">Level</th>
                <th scope="col" class="num">
                  Price
                </th>
                <th scope="col" class="num">
                  Touches
                </th>
                <th scope="col" class="num">
                  Distance
                </th>
              </tr>
            </thead>
            <tbody>
              {[...levels.resistance].reverse().map((level, i) => (
                <LevelRow key={`r${i}`} kind="Resistance" level={level} />
              ))}
              {levels.support.map((level, i) => (
                <LevelRow key={`s${i}`} kind="Support" level={level} />
              ))}
            </tbody>
          </ScrollTable>
          <p class="fine">{levels.method}. Estimates, not forecasts.</p>
        </section>
        <section class="card stack sm" aria-labelledby="vol-heading">
          <h2 id="vol-heading">Volatility and anomalies</h2>
          <Pairs
            pairs={[
              ["Realized 21d / 63d", joined([vol.realized_21d, vol.realized_63d], pct(0))],
              ["EWMA (λ 0.94)", formatPercent(vol.ewma, 0)],
              ["Parkinson (high/low)", formatPercent(vol.parkinson_21d, 0)],
              ["Percentile in 1 year", formatNumber(vol.percentile_1y, 0)],
            ]}
          />
          <h3>Anomalies, last 21 bars</h3>
          {anomalies.items.length === 0 ? (
            <p class="muted">None detected.</p>
          ) : (
            <ul class="facts">
              {anomalies.items.slice(-6).map((a, i) => (
                <li key={i}>
                  {a.t}: unusual {a.kind} (robust z = {a.z})
                </li>
              ))}
            </ul>
          )}
          <p class="fine">{anomalies.method}</p>
        </section>
      </div>

      {report.advanced_included ? (
        <AdvancedStats report={report} />
      ) : (
        <UpgradePrompt feature={ADVANCED_FEATURE} plan="Max" onGoToPlans={() => go("plans")} />
      )}
    </div>
  );
}
