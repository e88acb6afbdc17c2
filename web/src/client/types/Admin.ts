// The operator console's documents, as the service sends them.

/** A status word of a worker or provider: "ok", "unknown", "never_run" or a problem word. */
export interface HealthStatus {
  status: string;
  age_s?: number | null;
}

export interface ProviderCalls {
  status: string;
  ok: number;
  fail: number;
  /** Average duration; 0 or absent when the service has no figure. */
  avg_ms?: number;
}

export interface AdminOverview {
  alerts: string[];
  trading: {
    global_halt: boolean;
    tenants: number;
    active_strategies: number;
    open_unreconciled_orders: number;
  };
  database: { ok: boolean; latency_ms: number; dialect: string };
  workers: Record<string, HealthStatus>;
  providers: { calls: Record<string, ProviderCalls> };
  email: {
    provider: string;
    queue_health: string;
    queued: number;
    sent_total: number;
    sent_24h: number;
    failed: number;
    delivered_bounced: string | number;
    opens_clicks: string | number;
  };
  security_24h: Record<string, number>;
  cloudflare: { origin_lock: boolean; trusted_ip: boolean; access: boolean; turnstile: boolean };
  recent_security_events: { ts: string; action: string; ip?: string }[];
}

export interface CardSettingsStatus {
  configured: boolean;
  mode: string;
  hint: string;
  price_pro?: string;
  price_max?: string;
  price_ultra?: string;
}

export interface CardSettingsUpdate {
  secret_key: string;
  webhook_secret?: string;
  price_pro?: string;
  price_max?: string;
  price_ultra?: string;
}

export interface PaypalSettingsStatus {
  configured: boolean;
  mode: string;
  client_hint: string;
  plan_pro?: string;
  plan_max?: string;
  plan_ultra?: string;
}

export interface PaypalSettingsUpdate {
  client_id: string;
  secret: string;
  mode: string;
  plan_pro?: string;
  plan_max?: string;
  plan_ultra?: string;
}

export interface PaymentCheck {
  id: string;
  status: "ok" | "fail" | "warn" | "info";
  title: string;
  detail: string;
}

export interface PaymentCheckResult {
  ready: boolean;
  summary: string;
  checks: PaymentCheck[];
}

export interface SubscriberMetrics {
  users: number;
  subscribers: { free: number; pro: number; max: number };
  mrr_usd: number;
  past_due: number;
  lapsed_or_cancelled: number;
  last_30_days: { payments: number; payment_failures: number; refunds: number };
  note: string;
}

export interface NewsSourceStatus {
  x: { configured: boolean; hint: string };
}

export interface IntelSources {
  configured: Record<string, boolean>;
  health: Record<string, { ok: number; failed: number; last_error: string; last_ok: string }>;
  notes: Record<string, string>;
}

export interface SetupChecklist {
  done: number;
  total: number;
  items: { id: string; title: string; done: boolean; where: string }[];
}
