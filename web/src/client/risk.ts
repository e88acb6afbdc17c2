// The risk engine's limits and the kill switch. Saving and releasing may ask for a
// step-up; the request layer handles that.
import { apiRequest } from "./ServiceClient";
import type { RiskSettings, RiskSettingsUpdate } from "./types/RiskSettings";

export function getRiskSettings(): Promise<RiskSettings> {
  return apiRequest<RiskSettings>("/api/v1/risk");
}

/** Stores the limits; answers the record as the service keeps it. */
export function saveRiskSettings(update: RiskSettingsUpdate): Promise<RiskSettings> {
  return apiRequest<RiskSettings>("/api/v1/risk", { method: "PUT", body: update });
}

/** Stops every new buy order at once. */
export function engageKillSwitch(): Promise<RiskSettings> {
  return apiRequest<RiskSettings>("/api/v1/risk/kill-switch", { method: "POST" });
}

export function releaseKillSwitch(): Promise<RiskSettings> {
  return apiRequest<RiskSettings>("/api/v1/risk/kill-switch/release", { method: "POST" });
}
