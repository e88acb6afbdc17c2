// The bot's state as Home summarizes it.
import { apiRequest } from "./ServiceClient";
import type { EngineSummary } from "./types/Engine";

export function getEngineSummary(): Promise<EngineSummary> {
  return apiRequest<EngineSummary>("/api/v1/quant/engine");
}
