// Compares the engine's indicators and statistics (printed by quant_dump) with independent
// implementations: technicalindicators, simple-statistics and jStat from the page's packages,
// plus textbook formulas written out here where no package has them.
// Usage: node quant_oracle.mjs <path to quant_dump>
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../../web/package.json"));
const ti = require("technicalindicators");
const ss = require("simple-statistics");
const { jStat } = require("jstat");

// A seeded random walk with highs, lows and volumes (Park–Miller generator, Box–Muller normals).
function makeSeries(symbol, seed, count, drift, vol, base) {
  let state = seed;
  const uniform = () => (state = (state * 48271) % 2147483647) / 2147483647;
  const normal = () => Math.sqrt(-2 * Math.log(uniform())) * Math.cos(2 * Math.PI * uniform());
  const bars = [];
  let close = 100;
  for (let i = 0; i < count; i++) {
    const shock = base ? base[i] : 0;
    const open = close * (1 + 0.003 * normal());
    close = open * Math.exp(drift + vol * normal() + shock);
    const high = Math.max(open, close) * (1 + Math.abs(0.006 * normal()));
    const low = Math.min(open, close) * (1 - Math.abs(0.006 * normal()));
    bars.push({ o: open, h: high, l: low, c: close, v: Math.round(1e6 * (0.5 + uniform())) });
  }
  return { symbol, bars };
}

const count = 400;
let s = 7;
const marketShocks = Array.from({ length: count }, () => {
  s = (s * 48271) % 2147483647;
  return ((s / 2147483647) - 0.5) * 0.02;
});
const subject = makeSeries("SUBJ", 12345, count, 0.0004, 0.015, marketShocks);
const market = makeSeries("MKT", 777, count, 0.0003, 0.004, marketShocks);
const third = makeSeries("THIRD", 4242, count, 0.0, 0.02, null);

const dir = mkdtempSync(path.join(tmpdir(), "quant-oracle-"));
let engine;
try {
  const file = path.join(dir, "bars.json");
  writeFileSync(file, JSON.stringify({ series: [subject, market, third] }));
  engine = JSON.parse(execFileSync(process.argv[2], [file], { encoding: "utf8" }));
} finally {
  rmSync(dir, { recursive: true, force: true });
}

const o = subject.bars.map((b) => b.o), h = subject.bars.map((b) => b.h), l = subject.bars.map((b) => b.l);
const c = subject.bars.map((b) => b.c), v = subject.bars.map((b) => b.v);

// Oracle output is shorter than the input by its warm-up: align it to the last bar.
const alignEnd = (values) => Array(count - values.length).fill(null).concat(values);
const macd = alignEnd(ti.MACD.calculate({ values: c, fastPeriod: 12, slowPeriod: 26, signalPeriod: 9,
  SimpleMAOscillator: false, SimpleMASignal: false }));
const bb = alignEnd(ti.BollingerBands.calculate({ values: c, period: 20, stdDev: 2 }));
const rolling = (n, f) => c.map((_, i) => (i + 1 >= n ? f(i + 1 - n, i + 1) : null));
const before = (x, n, f) => x.map((_, i) => (i >= n ? f(x.slice(i - n, i)) : null));

// name, engine column, oracle column, absolute tolerance, first bar compared
const columns = [
  ["SMA 20", engine.sma20, alignEnd(ti.SMA.calculate({ values: c, period: 20 })), 1e-9, 0],
  ["EMA 12 seeded with the SMA", engine.ema12, alignEnd(ti.EMA.calculate({ values: c, period: 12 })), 1e-9, 0],
  ["EMA 26 seeded with the SMA", engine.ema26, alignEnd(ti.EMA.calculate({ values: c, period: 26 })), 1e-9, 0],
  // technicalindicators rounds RSI to two decimals
  ["Wilder RSI 14", engine.rsi14, alignEnd(ti.RSI.calculate({ values: c, period: 14 })), 0.0051, 0],
  // technicalindicators starts true range on the second bar; the seeds differ and decay by 13/14 a bar
  ["Wilder ATR 14", engine.atr14, alignEnd(ti.ATR.calculate({ high: h, low: l, close: c, period: 14 })), 1e-6, 250],
  ["MACD line", engine.macd, macd.map((m) => m?.MACD ?? null), 1e-9, 40],
  ["MACD signal", engine.macd_signal, macd.map((m) => m?.signal ?? null), 1e-9, 40],
  ["MACD histogram", engine.macd_hist, macd.map((m) => m?.histogram ?? null), 1e-9, 40],
  ["Bollinger upper", engine.bb_upper, bb.map((b) => b?.upper ?? null), 1e-9, 0],
  ["Bollinger lower", engine.bb_lower, bb.map((b) => b?.lower ?? null), 1e-9, 0],
  ["Bollinger %B", engine.bb_pct_b, bb.map((b) => b?.pb ?? null), 1e-9, 0],
  // cumulative VWAP of the last 20 bars is the rolling 20-day VWAP
  ["VWAP 20", engine.vwap20, rolling(20, (a, b) => ti.VWAP.calculate({ high: h.slice(a, b), low: l.slice(a, b),
    close: c.slice(a, b), volume: v.slice(a, b) }).at(-1)), 1e-9, 0],
  ["Momentum 20 (rate of change)", engine.momentum20, alignEnd(ti.ROC.calculate({ values: c, period: 20 })).map(
    (x) => (x === null ? null : x / 100)), 1e-12, 0],
  // technicalindicators (rounding to two decimals) gives its first value one bar later
  ["MFI 14", engine.mfi14, alignEnd(ti.MFI.calculate({ high: h, low: l, close: c, volume: v, period: 14 })), 0.0051, 15],
  ["Donchian high 20", engine.highest20, before(h, 20, (w) => Math.max(...w)), 0, 0],
  ["Donchian low 20", engine.lowest20, before(l, 20, (w) => Math.min(...w)), 0, 0],
];

const r = c.slice(1).map((x, i) => Math.log(x / c[i]));
const mr = market.bars.slice(1).map((b, i) => Math.log(b.c / market.bars[i].c));
const tail = (x, n) => x.slice(x.length - n);

// Trend: OLS of log price on time over 63 bars; slope standard error from the residuals.
const y = tail(c, 63).map(Math.log), xs = y.map((_, i) => i);
const fit = ss.linearRegression(xs.map((x, i) => [x, y[i]]));
const residual = y.map((yi, i) => yi - (fit.b + fit.m * xs[i]));
const se = Math.sqrt(ss.sum(residual.map((e) => e * e)) / 61 / ss.sum(xs.map((x) => (x - ss.mean(xs)) ** 2)));
const tStat = fit.m / se;

// Jarque–Bera with population moments; Ljung–Box on sample autocorrelations.
const rm = ss.mean(r), m2 = ss.mean(r.map((x) => (x - rm) ** 2));
const g1 = ss.mean(r.map((x) => (x - rm) ** 3)) / m2 ** 1.5, g2 = ss.mean(r.map((x) => (x - rm) ** 4)) / m2 ** 2 - 3;
const jb = (r.length / 6) * (g1 ** 2 + g2 ** 2 / 4);
const acf = (k) => ss.sum(r.slice(k).map((x, i) => (x - rm) * (r[i] - rm))) / ss.sum(r.map((x) => (x - rm) ** 2));
let q = 0;
for (let k = 1; k <= 10; k++) q += acf(k) ** 2 / (r.length - k);
q *= r.length * (r.length + 2);

// EWMA (RiskMetrics) seeded with the mean square of the first 21 returns; Parkinson range volatility.
let ewma = ss.mean(r.slice(0, 21).map((x) => x * x));
for (const x of r.slice(21)) ewma = 0.94 * ewma + 0.06 * x * x;
const park = Math.sqrt(ss.sum(tail(h, 21).map((hi, i) => Math.log(hi / tail(l, 21)[i]) ** 2)) / (4 * 21 * Math.log(2)) * 252);

// Probabilistic Sharpe (Bailey and López de Prado) and the expected maximum Sharpe of N trials.
const psr = jStat.normal.cdf(0.05 * Math.sqrt(r.length - 1) /
  Math.sqrt(1 - ss.sampleSkewness(r) * 0.05 + ((ss.sampleKurtosis(r) + 3 - 1) / 4) * 0.05 ** 2), 0, 1);
const euler = 0.5772156649015329;
const emax = (n, variance) => Math.sqrt(variance) * ((1 - euler) * jStat.normal.inv(1 - 1 / n, 0, 1) +
  euler * jStat.normal.inv(1 - 1 / (n * Math.E), 0, 1));

const scalars = [
  ["mean", engine.stats.mean, ss.mean(r), 1e-15],
  ["sample sd", engine.stats.sd, ss.sampleStandardDeviation(r), 1e-15],
  ["skewness (adjusted G1)", engine.stats.skew, ss.sampleSkewness(r), 1e-9],
  ["excess kurtosis (G2)", engine.stats.excess_kurtosis, ss.sampleKurtosis(r), 1e-9],
  ["5th percentile (type 7)", engine.stats.q05, jStat.percentile(r, 0.05), 1e-12],
  ["median", engine.stats.q50, ss.median(r), 1e-12],
  ["95th percentile (type 7)", engine.stats.q95, jStat.percentile(r, 0.95), 1e-12],
  ["realized vol 21", engine.stats.realized21, ss.sampleStandardDeviation(tail(r, 21)) * Math.sqrt(252), 1e-12],
  ["EWMA vol 0.94", engine.stats.ewma94, Math.sqrt(ewma * 252), 1e-12],
  ["Parkinson vol 21", engine.stats.parkinson21, park, 1e-12],
  ["trend slope", engine.stats.trend_slope, fit.m, 1e-12],
  ["trend t statistic", engine.stats.trend_t, tStat, 1e-6],
  ["trend p-value (Student t)", engine.stats.trend_p, 2 * (1 - jStat.studentt.cdf(Math.abs(tStat), 61)), 1e-8],
  ["Jarque-Bera statistic", engine.stats.jb_stat, jb, 1e-8],
  ["Jarque-Bera p (chi-square 2)", engine.stats.jb_p, 1 - jStat.chisquare.cdf(jb, 2), 1e-8],
  ["lag-1 autocorrelation", engine.stats.acf1, acf(1), 1e-12],
  ["Ljung-Box p (10 lags)", engine.stats.ljung_box10_p, 1 - jStat.chisquare.cdf(q, 10), 1e-8],
  ["beta", engine.stats.beta, ss.sampleCovariance(r, mr) / ss.sampleVariance(mr), 1e-10],
  ["correlation", engine.stats.beta_correlation, ss.sampleCorrelation(r, mr), 1e-10],
  ["Spearman rank correlation", engine.stats.spearman, ss.sampleRankCorrelation(r, mr), 1e-10],
  ["probabilistic Sharpe", engine.stats.psr, psr, 1e-7],
  ["expected max Sharpe, 10 trials", engine.stats.expected_max_sharpe_10, emax(10, 1), 1e-7],
  ["expected max Sharpe, 100 trials", engine.stats.expected_max_sharpe_100, emax(100, 0.25), 1e-7],
];

const returnsOf = (series) => series.bars.slice(1).map((b, i) => b.c / series.bars[i].c - 1);
const all = [subject, market, third].map(returnsOf);
for (let i = 0; i < 3; i++)
  for (let j = 0; j < 3; j++)
    scalars.push([`correlation matrix [${i}][${j}]`, engine.correlation[i][j],
      i === j ? 1 : ss.sampleCorrelation(all[i], all[j]), 1e-10]);

let passed = 0, failed = 0;
for (const [name, mine, theirs, tolerance, from] of columns) {
  const problems = [];
  for (let i = from; i < count; i++) {
    const a = mine[i], b = theirs[i];
    if ((a === null) !== (b === null || b === undefined)) problems.push(`bar ${i}: engine ${a}, oracle ${b}`);
    else if (a !== null && Math.abs(a - b) > tolerance) problems.push(`bar ${i}: engine ${a}, oracle ${b}`);
  }
  if (problems.length) {
    failed++;
    console.log(`FAIL ${name}: ${problems.length} bars differ, first ${problems.slice(0, 3).join("; ")}`);
  } else passed++;
}
for (const [name, mine, theirs, tolerance] of scalars) {
  if (!(Math.abs(mine - theirs) <= tolerance)) {
    failed++;
    console.log(`FAIL ${name}: engine ${mine}, oracle ${theirs}, tolerance ${tolerance}`);
  } else passed++;
}
console.log(`quant oracle: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
