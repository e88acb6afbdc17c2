// Subscriptions: the status, checkout and confirmation with either provider, changes of plan,
// and the billing history. Payment itself happens on the provider's page, outside the app.
import { apiRequest } from "./ServiceClient";
import type { BillingEvent, BillingStatus, Checkout, Confirmation, Invoice, PlanChange } from "./types/Billing";

export type PayProvider = "paypal" | "card";

export function getBillingStatus(): Promise<BillingStatus> {
  return apiRequest<BillingStatus>("/api/v1/billing/status");
}

export function startCheckout(provider: PayProvider, plan: string): Promise<Checkout> {
  const path = provider === "paypal" ? "/api/v1/billing/paypal/checkout" : "/api/v1/billing/checkout";
  return apiRequest<Checkout>(path, { method: "POST", body: { plan } });
}

/** Asks whether the provider has confirmed the checkout (or the PayPal change) `id`. */
export function confirmCheckout(provider: PayProvider, id: string): Promise<Confirmation> {
  return provider === "paypal"
    ? apiRequest<Confirmation>("/api/v1/billing/paypal/confirm", { method: "POST", body: { subscription_id: id } })
    : apiRequest<Confirmation>("/api/v1/billing/confirm", { method: "POST", body: { session_id: id } });
}

export function changePlan(plan: string): Promise<PlanChange> {
  return apiRequest<PlanChange>("/api/v1/billing/change", { method: "POST", body: { plan } });
}

export function stopPayPalRenewal(): Promise<{ active_until?: string | null }> {
  return apiRequest<{ active_until?: string | null }>("/api/v1/billing/paypal/cancel", { method: "POST" });
}

export function openPortal(): Promise<{ url: string }> {
  return apiRequest<{ url: string }>("/api/v1/billing/portal", { method: "POST" });
}

export function getBillingHistory(): Promise<BillingEvent[]> {
  return apiRequest<BillingEvent[]>("/api/v1/billing/history");
}

export async function getInvoices(): Promise<Invoice[]> {
  const answer = await apiRequest<{ invoices?: Invoice[] }>("/api/v1/billing/invoices");
  return answer.invoices ?? [];
}
