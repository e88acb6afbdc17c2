// The bot's strategies, their road to real money, the trades waiting for the user's OK and the
// decision log. The service runs the bot; these only carry the request and its answer.
import { apiRequest } from "./ServiceClient";
import type { ApprovalAnswer, ApprovalRequest } from "./types/ApprovalRequest";
import type { Decision } from "./types/Decision";
import type {
  ExecutionQuality,
  ReadinessReport,
  RunOnceAnswer,
  Strategy,
  StrategyDraft,
  StrategyKinds,
} from "./types/Strategy";

/** The most records the decision log asks for. */
export const DECISION_LIMIT = 300;

const strategyPath = (id: Strategy["id"]) => `/api/v1/strategies/${encodeURIComponent(String(id))}`;
const approvalPath = (id: ApprovalRequest["id"]) => `/api/v1/approvals/${encodeURIComponent(String(id))}`;

export function getStrategyKinds(): Promise<StrategyKinds> {
  return apiRequest<StrategyKinds>("/api/v1/strategies/kinds");
}

export function listStrategies(): Promise<Strategy[]> {
  return apiRequest<Strategy[]>("/api/v1/strategies");
}

export function createStrategy(draft: StrategyDraft): Promise<Strategy> {
  return apiRequest<Strategy>("/api/v1/strategies", { method: "POST", body: draft });
}

/** Evaluates the active strategies now, on the last completed session. */
export function runStrategiesOnce(): Promise<RunOnceAnswer> {
  return apiRequest<RunOnceAnswer>("/api/v1/strategies/run-once", { method: "POST" });
}

export function pauseStrategy(id: Strategy["id"]): Promise<unknown> {
  return apiRequest(`${strategyPath(id)}/pause`, { method: "POST" });
}

export function deleteStrategy(id: Strategy["id"]): Promise<unknown> {
  return apiRequest(strategyPath(id), { method: "DELETE" });
}

/** The out-of-sample backtest of the current version, with its gate. */
export function backtestStrategy(id: Strategy["id"]): Promise<unknown> {
  return apiRequest(`${strategyPath(id)}/backtest`, { method: "POST" });
}

/** Starts a strategy; `acceptUnproven` only after the user accepted the service's offer to override. */
export function activateStrategy(id: Strategy["id"], acceptUnproven = false): Promise<unknown> {
  return apiRequest(`${strategyPath(id)}/activate`, {
    method: "POST",
    body: acceptUnproven ? { accept_unproven: true } : undefined,
  });
}

export function setStrategyApproval(id: Strategy["id"], mode: "ask" | "auto"): Promise<unknown> {
  return apiRequest(`${strategyPath(id)}/approval`, { method: "POST", body: { mode } });
}

export function getReadiness(id: Strategy["id"]): Promise<ReadinessReport> {
  return apiRequest<ReadinessReport>(`${strategyPath(id)}/readiness`);
}

export function getExecutionQuality(days = 30): Promise<ExecutionQuality> {
  return apiRequest<ExecutionQuality>(`/api/v1/trading/execution-quality?days=${days}`);
}


export function listApprovals(): Promise<ApprovalRequest[]> {
  return apiRequest<ApprovalRequest[]>("/api/v1/approvals");
}

export function approveRequest(id: ApprovalRequest["id"]): Promise<ApprovalAnswer> {
  return apiRequest<ApprovalAnswer>(`${approvalPath(id)}/approve`, { method: "POST" });
}

export function rejectRequest(id: ApprovalRequest["id"]): Promise<unknown> {
  return apiRequest(`${approvalPath(id)}/reject`, { method: "POST" });
}

/** The newest decisions first. */
export function getDecisions(limit = DECISION_LIMIT): Promise<Decision[]> {
  return apiRequest<Decision[]>(`/api/v1/quant/decisions?limit=${limit}`);
}
