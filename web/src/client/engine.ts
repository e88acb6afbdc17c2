// The bot's state as Home summarizes it.
import { apiRequest } from "./ServiceClient";
import type { EngineSummary, Performance } from "./types/Engine";

export function getEngineSummary(): Promise<EngineSummary> {
  return apiRequest<EngineSummary>("/api/v1/quant/engine");
}

export function getPerformance(): Promise<Performance> {
  return apiRequest<Performance>("/api/v1/quant/performance");
}
