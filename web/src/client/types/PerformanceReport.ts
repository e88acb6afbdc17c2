/** The bot's measured record, from its actual fills. Fractions are plain (0.12 is 12 %). */
export interface PerformanceReport {
  equity_stats: {
    total_return?: number | null;
    max_drawdown?: number | null;
    sharpe?: number | null;
    days: number;
    note?: string | null;
  };
  overall: {
    trades: number;
    realized_pnl?: number | null;
    win_rate?: number | null;
    profit_factor?: number | null;
    t_stat?: number | null;
  };
  equity_curve: { day: string; equity: number }[];
  by_strategy: StrategyRecord[];
  /** Decision action to count over the last 30 days; "none" is an evaluation without a signal. */
  decisions_30d: Record<string, number>;
  /** Rejection reason code to count. */
  risk_rejections: Record<string, number>;
  note?: string;
}

/** One strategy's closed round trips; the row of manual trades has no `strategy_id`. */
export interface StrategyRecord {
  strategy_id?: string | number;
  name: string;
  kind: string;
  status: string;
  trades: number;
  realized_pnl?: number | null;
  win_rate?: number | null;
  profit_factor?: number | null;
  avg_return?: number | null;
  t_stat?: number | null;
}

/** How the stances of past research reports turned out. */
export interface TrackRecord {
  scored: number;
  pending: number;
  base_rate_up: number | null;
  by_provider: Record<string, { hit_rate: number; scored: number; reliable: boolean }>;
  caveat: string;
}
