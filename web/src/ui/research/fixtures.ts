// Small service answers for the research views' tests.
import type { AnalysisReport } from "../../client/types/AnalysisReport";
import type { BacktestResult, Metrics } from "../../client/types/Backtest";

export function report(symbol: string, fields: Partial<AnalysisReport> = {}): AnalysisReport {
  const day = (d: number) => `2026-01-${String(d).padStart(2, "0")}`;
  return {
    ok: true,
    symbol,
    bars: 2520,
    as_of: "2026-12-11",
    data_quality: { warnings: [] },
    technicals: { close: 101.5, atr14: 2.25, atr_pct: 2.2, rsi14: 55.44, rsi_zone: "neutral" },
    stance: { label: "bullish", evidence: ["Price above the 200-day average."], disclaimer: "Not advice." },
    regime: { label: "normal volatility", vol_percentile: 41.6 },
    trend: { drift_annual: 0.123, t_stat: 2.04, p_value: 0.0412 },
    volatility: { realized_21d: 0.21, realized_63d: 0.25, ewma: 0.22, parkinson_21d: 0.19, percentile_1y: 40 },
    probability: { p_up: 0.56, ci95: [0.5, 0.62], caveat: "Past frequencies." },
    chart: [1, 2, 3].map((d) => ({
      t: day(d),
      o: 100,
      h: 102,
      l: 99,
      c: 101,
      v: 1e6,
      sma20: 100,
      sma50: null,
      sma200: null,
      bbu: 103,
      bbl: 97,
      rsi: d === 1 ? null : 50 + d,
      macd: 0.1 * d,
      macds: d === 3 ? null : 0.05 * d,
    })),
    support_resistance: {
      support: [95, 90, 85].map((price, i) => ({ price, touches: 3 - i, distance_pct: -5 * (i + 1) })),
      resistance: [105, 110, 115].map((price, i) => ({ price, touches: 2, distance_pct: 5 * (i + 1) })),
      method: "Swing pivots",
    },
    core: {
      entry: false,
      exit: false,
      layers: [{ layer: "Trend", passed: true, detail: "above SMA200" }],
      factors: { momentum: { value: 0.6, weight: 0.4 } },
    },
    strategies: [
      { key: "trend_ema", title: "EMA trend", entry_today: true, exit_today: false, stop_if_entered: 97.25 },
      { key: "ts_momentum", state: "warming up", entry_today: false, exit_today: false, stop_if_entered: null },
    ],
    anomalies: { items: [], method: "Median absolute deviation" },
    advanced_included: false,
    ...fields,
  };
}

export function metrics(fields: Partial<Metrics> = {}): Metrics {
  return {
    total_return: 0.1234,
    cagr: 0.051,
    sharpe: 0.91,
    sortino: 1.2,
    max_drawdown: -0.082,
    max_drawdown_days: 40,
    win_rate: 0.55,
    trades: 12,
    profit_factor: 1.456,
    avg_trade_return: 0.0123,
    avg_bars_held: 7.6,
    psr: 0.81,
    dsr: 0.41,
    trials: 1,
    costs_paid: 12.4,
    exposure_pct: 37.4,
    benchmark: null,
    edge_verdict: { level: "weak", summary: "Some evidence.", reasons: ["Few trades."] },
    exits: { stop: 3, signal: 9 },
    ...fields,
  };
}

export function backtest(fields: Partial<BacktestResult> = {}): BacktestResult {
  return {
    title: "Selmora Core on AAPL, MSFT",
    window: { start: "2025-12-12", end: "2026-12-11" },
    metrics: metrics(),
    equity_curve: [
      { t: "2026-01-02", equity: 100000 },
      { t: "2026-01-05", equity: 101000 },
    ],
    benchmark_curve: null,
    drawdown_curve: [
      { t: "2026-01-02", dd: 0 },
      { t: "2026-01-05", dd: -0.01 },
    ],
    trades: [
      { symbol: "AAPL", entry_t: "2026-01-02", exit_t: "2026-01-05", qty: 10, entry_px: 100, exit_px: 101.005, pnl: 10.05, ret: 0.01, reason: "signal" },
      { symbol: "MSFT", entry_t: "2026-02-02", exit_t: "2026-02-09", qty: 5, entry_px: 300, exit_px: 290, pnl: -50, ret: -0.0333, reason: "stop" },
    ],
    data_quality: { AAPL: { warnings: [] } },
    caveats: ["Costs are modelled."],
    ...fields,
  };
}
