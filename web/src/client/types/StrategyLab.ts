// The Strategy Lab's documents: the strategy list, the request every run sends and the
// answer of each mode.
import type { BacktestResult, DateWindow, EquityPoint, Metrics } from "./Backtest";

export interface StrategyParam {
  label?: string;
  min: number;
  max: number;
  default: number;
}

/** One built-in strategy, GET /api/v1/quant/strategies. */
export interface StrategyDescriptor {
  key: string;
  title: string;
  family: string;
  description: string;
  entry_rule: string;
  exit_rule: string;
  risk: string[];
  data: string[];
  warmup_bars: number;
  /** Parameter name → its range, in display order. */
  params: Record<string, StrategyParam>;
}

export interface StrategyList {
  strategies: StrategyDescriptor[];
}

/** The body of the backtest, walk-forward, compare and Monte Carlo requests. */
export interface BacktestRequest {
  strategy: string;
  symbols: string[];
  /** "1y", "2y", "5y_daily" or "10y". */
  range: string;
  initial_capital: number;
  cost_bps: number;
  slippage_bps: number;
  risk_per_trade_pct: number;
  params: Record<string, number>;
  /** Compare only. */
  strategies?: string[];
}

/** The answer of a run when there is too little history for it. */
export interface LabNote {
  ok: false;
  note: string;
}

export type BacktestAnswer = (BacktestResult & { ok?: true }) | LabNote;

export interface WalkForwardResult {
  ok?: true;
  segments: { train: DateWindow; validation: DateWindow; test: DateWindow };
  train: { best: Metrics };
  validation: Metrics;
  /** Carries the verdict on the untouched test period. */
  out_of_sample: Metrics;
  trials: number;
  chosen_params: Record<string, number>;
  train_validation_rank_correlation: number | null;
  sharpe_degradation_train_to_test: number;
  method: string;
  test: BacktestResult;
}

export interface CompareRow {
  strategy: string;
  title: string;
  equity_curve: EquityPoint[];
  metrics: Metrics;
}

export interface CompareResult {
  ok?: true;
  rows: CompareRow[];
  benchmark_curve?: EquityPoint[] | null;
  note: string;
}

export interface MonteCarloResult {
  ok?: true;
  monte_carlo: {
    paths: number;
    /** Present when there is no simulation. */
    note?: string;
    total_return?: { p5: number; p25: number; p50: number; p75: number; p95: number };
    prob_loss?: number;
    /** Drawdowns are negative: p5 is the bad case. */
    max_drawdown?: { p50: number; p5: number };
    method: string;
  };
  metrics: Metrics;
}

export interface CorrelationResult {
  /** Present when there is no matrix. */
  note?: string;
  symbols: string[];
  matrix?: number[][];
  mean_pairwise?: number;
  /** Common days. */
  n: number;
  method: string;
}
