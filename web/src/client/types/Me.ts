/** What the account's plan includes (the `features` member of `Me`). */
export interface PlanFeatures {
  automated_mode: boolean;
  max_strategies: number;
  /** "1y", "2y", "5y_daily" or "10y". */
  backtest_range: string;
  max_backtest_symbols: number;
  walk_forward: boolean;
  strategy_compare: boolean;
  monte_carlo: boolean;
  correlation: boolean;
  custom_parameters: boolean;
  advanced_stats: boolean;
  portfolio_risk: boolean;
  max_watchlists: number;
  max_broker_connections: number;
}

/** The account record, GET /api/v1/me. */
export interface Me {
  email: string;
  /** "free", "pro", "max" or "ultra". */
  plan: string;
  is_admin: boolean;
  /** Real-money trading switched off on the service; only an explicit false turns it on. */
  paper_mode?: boolean | null;
  google_only: boolean;
  mfa_enabled: boolean;
  live_brokers: boolean;
  features: PlanFeatures;
}

/** Practice mode unless the service says, explicitly, that it is off. */
export function isPracticeOnly(me: Pick<Me, "paper_mode">): boolean {
  return me.paper_mode !== false;
}
