// The operators' Sim Lab: a run on a made-up market and one invented stock's chart.
import type { AnalysisChartRow } from "./AnalysisReport";
import type { BacktestTrade, DateWindow, EquityPoint } from "./Backtest";

/** The body of a run; numbers are sent as typed, and the service judges them. */
export interface SimRunRequest {
  strategy: string;
  capital: number;
  n_stocks: number;
  years: number;
  seed: number;
  risk_pct: number;
  /** "take_profits" or "let_run". */
  style: string;
  park_idle: boolean;
  market_filter: boolean;
}

export interface SimChartRequest extends SimRunRequest {
  symbol: string;
}

export interface SimMetrics {
  total_return: number;
  win_rate: number;
  profit_factor: number | null;
  max_drawdown: number;
  max_drawdown_days: number;
  sharpe: number;
}

export interface SimStock {
  symbol: string;
  name: string;
  personality: string;
  description: string;
  stock_return: number;
  trades: number;
  /** A position is still held at the end. */
  open: boolean;
  wins: number;
  bot_pnl: number;
}

export interface SimRunResult {
  seed: number;
  capital: number;
  metrics?: SimMetrics | null;
  market_return: number;
  trade_count: number;
  window: DateWindow;
  review: string[];
  equity_curve: EquityPoint[];
  market_curve: EquityPoint[];
  stocks: SimStock[];
  /** Closed trades in date order; possibly only the latest of `trade_count`. */
  trades: BacktestTrade[];
}

export interface SimChart {
  rows: AnalysisChartRow[];
  /** Every closed trade of this stock, when the service sends them (the run's list may be cut short). */
  trades?: BacktestTrade[];
}
