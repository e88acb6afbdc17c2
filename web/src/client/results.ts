// The bot's measured record and how past research stances turned out.
import { apiRequest } from "./ServiceClient";
import type { PerformanceReport, TrackRecord } from "./types/PerformanceReport";

export function getPerformance(): Promise<PerformanceReport> {
  return apiRequest<PerformanceReport>("/api/v1/quant/performance");
}

export function getTrackRecord(): Promise<TrackRecord> {
  return apiRequest<TrackRecord>("/api/v1/research/track-record");
}
