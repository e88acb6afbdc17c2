// The Sim Lab's inputs: what the form holds, the request it sends, and the marks of a stock's trades.
import type { BacktestTrade } from "../../client/types/Backtest";
import type { SimRunRequest } from "../../client/types/SimLab";
import type { TradeMark } from "../widgets/charts/TradeMark";

export const SIM_STRATEGIES = [
  { value: "selmora_core", label: "Selmora Core" },
  { value: "trend_ema", label: "EMA crossover" },
  { value: "donchian_breakout", label: "Donchian breakout" },
  { value: "ts_momentum", label: "Time-series momentum" },
  { value: "rsi_reversion", label: "RSI mean reversion" },
  { value: "macd_trend", label: "MACD trend" },
  { value: "bollinger_reversion", label: "Bollinger reversion" },
] as const;

const RISKS = ["0.5", "1", "1.5", "2", "3"];

/** "0.5%", "1% (default)", "2% (bigger wins, bigger drops)" … */
export const RISK_CHOICES = RISKS.map((value) => {
  const n = Number(value);
  const note = n === 1 ? " (default)" : n >= 2 ? " (bigger wins, bigger drops)" : "";
  return { value, label: `${value}%${note}` };
});

export const STYLE_CHOICES = [
  { value: "take_profits", label: "Take profits at 2 ATR (default, safer)" },
  { value: "let_run", label: "Let winners run (trailing stop)" },
];

export const IDLE_CHOICES = [
  { value: "true", label: "In the market index fund (default)" },
  { value: "false", label: "Sits in cash" },
];

export const FILTER_CHOICES = [
  { value: "false", label: "Off (default)" },
  { value: "true", label: "Only buy while the market is rising" },
];

/** The form as typed: number fields keep their text, choices their option value. */
export interface SimInputs {
  strategy: string;
  capital: string;
  n_stocks: string;
  years: string;
  seed: string;
  risk_pct: string;
  style: string;
  park_idle: string;
  market_filter: string;
}

export const INITIAL_INPUTS: SimInputs = {
  strategy: "selmora_core",
  capital: "3500000",
  n_stocks: "12",
  years: "4",
  seed: "7",
  risk_pct: "1",
  style: "take_profits",
  park_idle: "true",
  market_filter: "false",
};

/** The number a field's text holds; an empty field is 0. Nothing is judged here: the service does that. */
function numberOf(text: string): number {
  return text.trim() === "" ? 0 : Number(text);
}

export function simRequest(inputs: SimInputs, seed?: number): SimRunRequest {
  return {
    strategy: inputs.strategy,
    capital: numberOf(inputs.capital),
    n_stocks: numberOf(inputs.n_stocks),
    years: numberOf(inputs.years),
    seed: seed ?? numberOf(inputs.seed),
    risk_pct: numberOf(inputs.risk_pct),
    style: inputs.style,
    park_idle: inputs.park_idle === "true",
    market_filter: inputs.market_filter === "true",
  };
}

/** A new market number from 1 to 999999, each equally likely. */
export function drawMarketNumber(random: () => number = Math.random): number {
  return Math.floor(random() * 999999) + 1;
}

/** A buy at each entry and a sell at each exit: "TP" at the profit target, "SL" at the stop, "S" otherwise. */
export function tradeMarks(trades: readonly BacktestTrade[], symbol: string): TradeMark[] {
  const marks: TradeMark[] = [];
  for (const trade of trades) {
    if (trade.symbol !== symbol) continue;
    marks.push({ t: trade.entry_t, side: "buy" });
    const text = trade.reason === "target" ? "TP" : trade.reason === "stop" ? "SL" : "S";
    marks.push({ t: trade.exit_t, side: "sell", text });
  }
  return marks;
}

const REASONS: Record<string, string> = {
  target: "profit target",
  stop: "stop loss",
  signal: "exit rule",
  time: "time limit",
};

export function reasonText(reason: string): string {
  return REASONS[reason] ?? reason;
}
