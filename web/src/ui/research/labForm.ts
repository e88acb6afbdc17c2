// The Strategy Lab's modes, history ranges and the request a run sends, apart from the view
// so that the rules read in one place.
import type { BacktestRequest } from "../../client/types/StrategyLab";
import type { PlanFeatures } from "../../client/types/Me";

export type LabMode = "backtest" | "walk" | "compare" | "mc" | "corr";

export interface ModeInfo {
  id: LabMode;
  label: string;
  /** The plan feature that opens the mode; none: always open. */
  flag?: "walk_forward" | "strategy_compare" | "monte_carlo" | "correlation";
  /** The plan named while the flag is off. */
  plan?: string;
}

export const MODES: readonly ModeInfo[] = [
  { id: "backtest", label: "Backtest" },
  { id: "walk", label: "Walk-forward (out of sample)", flag: "walk_forward", plan: "Max" },
  { id: "compare", label: "Compare strategies", flag: "strategy_compare", plan: "Max" },
  { id: "mc", label: "Monte Carlo", flag: "monte_carlo", plan: "Ultra" },
  { id: "corr", label: "Correlation", flag: "correlation", plan: "Max" },
];

export function modeOpen(mode: ModeInfo, features: PlanFeatures): boolean {
  return mode.flag === undefined || features[mode.flag] === true;
}

/** Shortest first. */
export const RANGES = [
  { id: "1y", label: "1 year" },
  { id: "2y", label: "2 years" },
  { id: "5y_daily", label: "5 years" },
  { id: "10y", label: "10 years" },
] as const;

/** The plan's longest range, "1y" when it names none the lab knows. */
export function planRange(features: PlanFeatures): string {
  return RANGES.some((r) => r.id === features.backtest_range) ? features.backtest_range : "1y";
}

/** Whether a range is at or before the plan's own in the list. */
export function rangeOpen(range: string, features: PlanFeatures): boolean {
  const ids = RANGES.map((r) => r.id as string);
  const position = ids.indexOf(range);
  return position >= 0 && position <= ids.indexOf(planRange(features));
}

/** The Symbols text split at every run of blanks and commas; the case stays as typed. */
export function splitSymbols(text: string): string[] {
  return text.split(/[\s,]+/).filter((piece) => piece !== "");
}

/** A number field's value: an empty field is 0. */
export function fieldNumber(text: string): number {
  return text.trim() === "" ? 0 : Number(text);
}

const FIRST_SYMBOLS = ["AAPL", "MSFT", "JPM"];

/** The symbols a new form starts with, no more than the plan lets one test take (and at least one). */
export function firstSymbols(allowed: number): string {
  return FIRST_SYMBOLS.slice(0, Math.max(1, allowed)).join(", ");
}

export interface LabInputs {
  strategy: string;
  symbols: string;
  range: string;
  capital: string;
  fees: string;
  slippage: string;
  risk: string;
  /** Parameter name → the text typed; untouched fields are absent or empty. */
  params: Record<string, string>;
  ticked: string[];
}

/** The body every run but correlation sends for `mode`. */
export function labRequest(mode: LabMode, inputs: LabInputs): BacktestRequest {
  const params: Record<string, number> = {};
  if (mode === "backtest" || mode === "mc") {
    for (const [name, text] of Object.entries(inputs.params)) if (text.trim() !== "") params[name] = Number(text);
  }
  const request: BacktestRequest = {
    strategy: inputs.strategy,
    symbols: splitSymbols(inputs.symbols),
    range: inputs.range,
    initial_capital: fieldNumber(inputs.capital),
    cost_bps: fieldNumber(inputs.fees),
    slippage_bps: fieldNumber(inputs.slippage),
    risk_per_trade_pct: fieldNumber(inputs.risk),
    params,
  };
  if (mode === "compare") request.strategies = [...inputs.ticked];
  return request;
}
