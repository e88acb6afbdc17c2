// The subscription documents of the service.

export type PlanId = "free" | "pro" | "max" | "ultra";

export interface PlanTerms {
  price_usd_month: number;
  tagline: string;
  max_strategies: number;
  backtest_range: string;
  max_backtest_symbols: number;
  max_watchlists: number;
  max_broker_connections: number;
  advanced_stats: boolean;
  walk_forward: boolean;
  correlation: boolean;
  monte_carlo: boolean;
  extended_reporting: boolean;
}

export interface BillingStatus {
  plan: string;
  status?: string;
  provider?: string | null;
  period_end?: string | null;
  configured: boolean;
  mode?: string;
  available?: Record<string, boolean>;
  paypal?: { configured: boolean; mode?: string; available?: Record<string, boolean> };
  plans: Record<string, PlanTerms | undefined>;
  note?: string;
  can_manage?: boolean;
  can_cancel_paypal?: boolean;
}

export interface Checkout {
  url: string;
  id: string;
}

export interface Confirmation {
  status: string;
  detail?: string | null;
  plan?: string;
}

export type PlanChange = { status: "changed" } | { status?: string; url?: string; id?: string };

export interface BillingEvent {
  at: string;
  kind: string;
  note?: string | null;
  amount_cents?: number | null;
  currency?: string | null;
  provider?: string | null;
}

export interface Invoice {
  number?: string | null;
  status: string;
  amount_paid_cents: number;
  currency?: string | null;
  url?: string | null;
}
