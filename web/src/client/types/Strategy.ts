import type { BrokerConnection } from "./Brokers";
/** A strategy kind the bot runs: the research engine's strategies. */
export interface StrategyKind {
  title: string;
  /** Decides once a day on completed daily bars. */
  daily: boolean;
  description: string;
}

/** The kinds on offer, in display order, and the warning shown above the form. */
export interface StrategyKinds {
  kinds: Record<string, StrategyKind>;
  warning: string;
}

/** The out-of-sample backtest of a strategy's current version; every figure may be missing. */
export interface BacktestSummary {
  window?: string;
  trades?: number;
  total_return?: number;
  max_drawdown?: number;
  sharpe?: number | null;
  /** Probability that the Sharpe ratio is above zero. */
  psr?: number;
  buy_and_hold_return?: number;
  caveat?: string;
}

export interface BacktestGate {
  passed: boolean;
  /** Why it did not pass. */
  reasons?: string[];
}

export interface LastBacktest {
  summary?: BacktestSummary | null;
  gate: BacktestGate;
}

export interface Strategy {
  id: string | number;
  name: string;
  kind: string;
  /** "active" runs; anything else does not. */
  status: string;
  version: number;
  /** "auto" trades by itself; anything else ("ask") asks before every trade. */
  approval: string;
  symbols: string[];
  allocation_pct: number;
  /** Null: the practice account. */
  connection_id: string | number | null;
  last_backtest?: LastBacktest | null;
}

/** The body of a new strategy. */
export interface StrategyDraft {
  name: string;
  kind: string;
  symbols: string[];
  params: Record<string, number>;
  allocation_pct: number;
  connection_id: string | number | null;
  approval: "ask" | "auto";
}

/** One line of an evaluate-now answer. */
export interface RunOnceResult {
  skipped?: string;
  note?: string;
  error?: string;
  symbol?: string;
  action?: string;
  state?: string;
  reason?: string;
}

/** An evaluate-now answer: a session already evaluated answers what was decided then. */
export interface RunOnceAnswer {
  results: RunOnceResult[];
  session?: string;
  repeated?: boolean;
  evaluated_at?: string;
}

export interface ExecutionQuality {
  strategy: {
    orders: number;
    fill_rate_pct?: number | null;
    avg_slippage_bps?: number | null;
    median_seconds_to_fill?: number | null;
    skipped_by_timing_rules: number;
  };
  note: string;
}

/** The fields of a broker connection that decide whether a strategy can trade on it. */
/** What the strategy form reads of a broker connection. */
export type StrategyConnection = Pick<BrokerConnection, "id" | "label" | "status" | "can_trade" | "real_money">;

export type ReadinessGroup = "out_of_sample" | "paper" | "operations";

export interface ReadinessCheck {
  id: string;
  /** One of the readiness groups; checks of any other group are not shown. */
  group: string;
  passed: boolean;
  title: string;
  detail: string;
}

/** Where a strategy stands on the road to real money. */
export interface ReadinessReport {
  ready: boolean;
  passed: number;
  total: number;
  summary: string;
  earliest_paper_completion?: string | null;
  checks: ReadinessCheck[];
}
