// The operator console's calls. The service refuses them to anyone but an operator; resuming
// trading and changing a stored key may ask for a step-up, which the request layer handles.
import { apiRequest } from "./ServiceClient";
import type {
  AdminOverview,
  CardSettingsStatus,
  CardSettingsUpdate,
  IntelSources,
  NewsSourceStatus,
  PaymentCheckResult,
  PaypalSettingsStatus,
  PaypalSettingsUpdate,
  SetupChecklist,
  SubscriberMetrics,
} from "./types/Admin";

export function getAdminOverview(): Promise<AdminOverview> {
  return apiRequest<AdminOverview>("/api/v1/admin/overview");
}

/** Stops new buy orders of every user at once. */
export function haltTrading(): Promise<unknown> {
  return apiRequest("/api/v1/admin/trading/halt", { method: "POST" });
}

export function resumeTrading(): Promise<unknown> {
  return apiRequest("/api/v1/admin/trading/resume", { method: "POST" });
}

export function getCardSettings(): Promise<CardSettingsStatus> {
  return apiRequest<CardSettingsStatus>("/api/v1/admin/billing/status");
}

export function saveCardSettings(update: CardSettingsUpdate): Promise<unknown> {
  return apiRequest("/api/v1/admin/billing", { method: "PUT", body: update });
}

export function removeCardSettings(): Promise<unknown> {
  return apiRequest("/api/v1/admin/billing", { method: "DELETE" });
}

export function getPaypalSettings(): Promise<PaypalSettingsStatus> {
  return apiRequest<PaypalSettingsStatus>("/api/v1/admin/billing/paypal/status");
}

export function savePaypalSettings(update: PaypalSettingsUpdate): Promise<unknown> {
  return apiRequest("/api/v1/admin/billing/paypal", { method: "PUT", body: update });
}

export function removePaypalSettings(): Promise<unknown> {
  return apiRequest("/api/v1/admin/billing/paypal", { method: "DELETE" });
}

export function runPaymentCheck(): Promise<PaymentCheckResult> {
  return apiRequest<PaymentCheckResult>("/api/v1/admin/billing/doctor", { method: "POST" });
}

export function getSubscriberMetrics(): Promise<SubscriberMetrics> {
  return apiRequest<SubscriberMetrics>("/api/v1/admin/billing/metrics");
}

export function getNewsSourceStatus(): Promise<NewsSourceStatus> {
  return apiRequest<NewsSourceStatus>("/api/v1/admin/news/status");
}

export function saveXToken(bearerToken: string): Promise<unknown> {
  return apiRequest("/api/v1/admin/news/x-token", { method: "PUT", body: { bearer_token: bearerToken } });
}

export function removeXToken(): Promise<unknown> {
  return apiRequest("/api/v1/admin/news/x-token", { method: "DELETE" });
}

export function getIntelSources(): Promise<IntelSources> {
  return apiRequest<IntelSources>("/api/v1/admin/intel/sources");
}

export function getSetupChecklist(): Promise<SetupChecklist> {
  return apiRequest<SetupChecklist>("/api/v1/admin/setup");
}
