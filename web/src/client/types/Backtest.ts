// A backtest's findings as the service sends them. Fractions are plain numbers (0.12 is 12 %).

/** The service's verdict on whether a result shows a statistical edge. */
export interface EdgeVerdict {
  /** "evidence", "weak" or "none". */
  level: string;
  summary: string;
  reasons: string[];
}

/** Buying and holding the benchmark over the same window. */
export interface BenchmarkMetrics {
  total_return: number;
  sharpe: number;
  max_drawdown: number;
  beta?: number | null;
  alpha_annual: number;
  information_ratio: number;
}

export interface Metrics {
  total_return: number;
  cagr: number;
  sharpe: number;
  sortino: number;
  /** Zero or negative. */
  max_drawdown: number;
  max_drawdown_days: number;
  win_rate: number;
  trades: number;
  profit_factor: number | null;
  avg_trade_return: number;
  avg_bars_held: number;
  /** Probability that the Sharpe ratio is above 0. */
  psr: number;
  /** The same, deflated for the parameter sets tried. */
  dsr: number;
  trials: number;
  costs_paid?: number | null;
  /** Percent units. */
  exposure_pct: number;
  benchmark?: BenchmarkMetrics | null;
  edge_verdict: EdgeVerdict;
  /** Exit reason → number of trades that ended so. */
  exits: Record<string, number>;
}

export interface BacktestTrade {
  symbol: string;
  entry_t: string;
  exit_t: string;
  qty: number;
  entry_px: number;
  exit_px: number;
  pnl: number;
  ret: number;
  reason: string;
}

export interface EquityPoint {
  t: string;
  equity: number;
}

export interface DateWindow {
  start: string;
  end: string;
}

export interface BacktestResult {
  title: string;
  window: DateWindow;
  metrics: Metrics;
  equity_curve: EquityPoint[];
  benchmark_curve?: EquityPoint[] | null;
  drawdown_curve: { t: string; dd: number }[];
  /** In date order. */
  trades: BacktestTrade[];
  data_quality: Record<string, { warnings: string[] }>;
  caveats: string[];
}
