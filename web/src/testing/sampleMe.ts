import type { Me } from "../client/types/Me";

/** A pro account in practice mode, for views that read the account. */
export const sampleMe: Me = {
  email: "ann@example.com",
  plan: "pro",
  is_admin: false,
  paper_mode: true,
  google_only: false,
  mfa_enabled: false,
  live_brokers: false,
  features: {
    automated_mode: true,
    max_strategies: 5,
    backtest_range: "5y_daily",
    max_backtest_symbols: 10,
    walk_forward: true,
    strategy_compare: true,
    monte_carlo: false,
    correlation: true,
    custom_parameters: true,
    advanced_stats: true,
    portfolio_risk: true,
    max_watchlists: 5,
    max_broker_connections: 2,
  },
};
