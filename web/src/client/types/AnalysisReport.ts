import type { CoreAnalysis } from "./CoreAnalysis";

// Fractions are plain numbers (0.12 is 12 %) unless a field says percent units.
type Figure = number | null | undefined;

/** One day of the report's chart: the candle, the overlays and the oscillators (null while warming up). */
export interface AnalysisChartRow {
  t: string;
  o: number | null;
  h: number | null;
  l: number | null;
  c: number | null;
  v: number | null;
  sma20: number | null;
  sma50: number | null;
  sma200: number | null;
  bbu: number | null;
  bbl: number | null;
  rsi?: number | null;
  macd?: number | null;
  macds?: number | null;
}

export interface Technicals {
  close?: Figure;
  atr14?: Figure;
  /** ATR as percent of the price, already in percent units. */
  atr_pct?: Figure;
  rsi14?: Figure;
  sma20?: Figure;
  sma50?: Figure;
  sma200?: Figure;
  ema12?: Figure;
  ema26?: Figure;
  macd?: Figure;
  macd_signal?: Figure;
  macd_hist?: Figure;
  bb_upper?: Figure;
  bb_lower?: Figure;
  bb_pct_b?: Figure;
  bb_width?: Figure;
  vwap20?: Figure;
  momentum_20d?: Figure;
  momentum_63d?: Figure;
  mfi14?: Figure;
  rsi_zone?: string;
}

export interface Stance {
  /** "bullish", "bearish" or "neutral". */
  label: string;
  evidence: string[];
  disclaimer: string;
}

/** A support or resistance level; the distance is in percent units. */
export interface Level {
  price: number;
  touches: number;
  distance_pct: number;
}

export interface TradeIdeaStep {
  title: string;
  text: string;
}

/** The trade idea: past occurrences of today's setup and the payoff arithmetic over them. */
export interface TradeIdea {
  /** "buy", "wait" or "avoid". */
  verdict: string;
  confidence: string;
  p_win: number;
  /** [low, high]. */
  p_win_range: number[];
  base_win_rate: number;
  expected_value: number;
  expected_value_pessimistic: number;
  setups: number;
  setup_wins: number;
  horizon_bars: number;
  /** Quarter Kelly, a fraction of the account. */
  suggested_max_position: number;
  steps: TradeIdeaStep[];
  math_disagrees_with_signal: boolean;
}

export interface StrategySignal {
  key: string;
  title?: string;
  /** Present while the strategy has too little history. */
  state?: string;
  entry_today: boolean;
  exit_today: boolean;
  stop_if_entered: number | null;
}

export interface Anomaly {
  t: string;
  kind: string;
  z: number;
}

export interface Distribution {
  histogram?: { counts: number[]; edges: number[] };
  mean_annual?: Figure;
  vol_annual?: Figure;
  skew?: Figure;
  excess_kurtosis?: Figure;
  var95_daily?: Figure;
  cvar95_daily?: Figure;
  worst_day?: Figure;
  best_day?: Figure;
  normal_at_5pct?: boolean;
  /** Shown when there is no histogram. */
  note?: string;
}

export interface GarchFit {
  ok: boolean;
  forecast_vol_annual?: Figure;
  persistence?: Figure;
  half_life_days?: Figure;
  long_run_vol_annual?: Figure;
  note?: string;
}

/** GET /api/v1/quant/analyze/{symbol}. With `ok` false only `note` (and the symbol) is sent. */
export interface AnalysisReport {
  ok: boolean;
  note?: string;
  symbol: string;
  bars?: number;
  as_of?: string;
  data_quality?: { warnings: string[] };
  technicals?: Technicals;
  stance?: Stance;
  regime?: { label: string; vol_percentile: Figure };
  trend?: { drift_annual: Figure; t_stat: Figure; p_value: Figure };
  volatility?: {
    realized_21d?: Figure;
    realized_63d?: Figure;
    ewma?: Figure;
    parkinson_21d?: Figure;
    /** 0 to 100. */
    percentile_1y?: Figure;
  };
  probability?: { p_up?: Figure; ci95?: number[] | null; caveat?: string };
  chart?: AnalysisChartRow[];
  support_resistance?: { support: Level[]; resistance: Level[]; method: string };
  thinking?: TradeIdea;
  /** Null while there is too little history for the layered model. */
  core?: CoreAnalysis | null;
  strategies?: StrategySignal[];
  anomalies?: { items: Anomaly[]; method: string };
  advanced_included?: boolean;
  distribution?: Distribution;
  garch?: GarchFit;
  hurst?: Figure;
  autocorrelation?: { lag1?: Figure; ljung_box_p?: Figure };
  beta?: { beta?: Figure; correlation?: Figure };
  probability_in_regime?: { p_up?: Figure; conditioned_on?: string; note?: string };
}
