// The research calls: one ticker's analysis and the Strategy Lab's runs. The service computes
// everything; these only carry the request and its answer.
import { apiRequest } from "./ServiceClient";
import type { AnalysisReport } from "./types/AnalysisReport";
import type {
  BacktestAnswer,
  BacktestRequest,
  CompareResult,
  CorrelationResult,
  LabNote,
  MonteCarloResult,
  StrategyList,
  WalkForwardResult,
} from "./types/StrategyLab";

/** The service's measurements of one ticker's daily history. */
export function analyzeSymbol(symbol: string): Promise<AnalysisReport> {
  return apiRequest<AnalysisReport>(`/api/v1/quant/analyze/${encodeURIComponent(symbol)}`);
}

/** The built-in strategies with their rules and parameter ranges. */
export function getStrategies(): Promise<StrategyList> {
  return apiRequest<StrategyList>("/api/v1/quant/strategies");
}

export function runBacktest(request: BacktestRequest): Promise<BacktestAnswer> {
  return apiRequest<BacktestAnswer>("/api/v1/quant/backtest", { method: "POST", body: request });
}

export function runWalkForward(request: BacktestRequest): Promise<WalkForwardResult | LabNote> {
  return apiRequest<WalkForwardResult | LabNote>("/api/v1/quant/walk-forward", { method: "POST", body: request });
}

export function runCompare(request: BacktestRequest): Promise<CompareResult | LabNote> {
  return apiRequest<CompareResult | LabNote>("/api/v1/quant/compare", { method: "POST", body: request });
}

/** Resamples the backtest's trades `paths` times. */
export function runMonteCarlo(request: BacktestRequest, paths = 1000): Promise<MonteCarloResult | LabNote> {
  return apiRequest<MonteCarloResult | LabNote>(`/api/v1/quant/monte-carlo?paths=${paths}`, {
    method: "POST",
    body: request,
  });
}

/** Correlation of daily returns; the symbols travel as one comma-joined, percent-encoded value. */
export function getCorrelation(symbols: string[], range: string): Promise<CorrelationResult> {
  const list = encodeURIComponent(symbols.join(","));
  return apiRequest<CorrelationResult>(`/api/v1/quant/correlation?symbols=${list}&range=${encodeURIComponent(range)}`);
}
