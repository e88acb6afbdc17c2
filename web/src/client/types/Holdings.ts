/** An open position of the practice account. */
export interface PracticePosition {
  symbol: string;
  qty: number;
  avg_price: number;
  price: number;
  /** A current quote exists. */
  price_is_live: boolean;
  value: number;
  unrealized: number;
  unrealized_pct: number;
  opened_day: string;
}

/** A closed round trip of the practice account. */
export interface ClosedPosition {
  symbol: string;
  strategy: string;
  entry_t: string;
  exit_t: string;
  qty: number;
  entry_px: number;
  exit_px: number;
  pnl: number;
  ret: number;
}

/** GET /api/v1/quant/portfolio: the service's practice account. */
export interface PracticePortfolio {
  equity: number;
  cash: number;
  start_cash: number;
  unrealized_pnl: number;
  realized_pnl: number;
  total_return: number;
  positions: PracticePosition[];
  closed_positions: ClosedPosition[];
  closed_stats: {
    trades: number;
    win_rate: number;
    profit_factor?: number | null;
    avg_return: number;
    best: number;
    worst: number;
  };
}

/** One account of GET /api/v1/wallet. */
export interface BrokerAccountSummary {
  id: string | number;
  provider: string;
  label: string;
  /** Why the service could not read the account. */
  error?: string;
  real_money: boolean;
  equity?: number | null;
  cash?: number | null;
  positions?: unknown[];
}

export interface Wallet {
  accounts: BrokerAccountSummary[];
}

/** GET /api/v1/quant/portfolio-risk; a `note` replaces the figures. */
export interface PortfolioRisk {
  note?: string;
  vol_annual?: number;
  var95_1d_parametric?: number;
  var95_1d_usd?: number | null;
  cvar95_1d_historical?: number;
  invested_fraction?: number;
  beta?: number;
  concentration?: { effective_positions?: number; largest?: string; largest_weight?: number };
}

/** GET /api/v1/portfolio/connections/{id}: one broker account now. */
export interface ConnectionPortfolio {
  account?: { equity?: number | null; day_pnl?: number | null; cash?: number | null } | null;
  positions?: { symbol: string; qty: number }[];
}
