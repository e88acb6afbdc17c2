// The Sim Lab's two calls. The service makes the market, trades it and writes the review.
import { apiRequest } from "./ServiceClient";
import type { SimChart, SimChartRequest, SimRunRequest, SimRunResult } from "./types/SimLab";

export function runSim(request: SimRunRequest): Promise<SimRunResult> {
  return apiRequest<SimRunResult>("/api/v1/sim/run", { method: "POST", body: request });
}

export function getSimChart(request: SimChartRequest): Promise<SimChart> {
  return apiRequest<SimChart>("/api/v1/sim/chart", { method: "POST", body: request });
}
