/** One broker connection, an item of GET /api/v1/brokerages. */
export interface BrokerConnection {
  id: string | number;
  label: string;
  /** Only "active" connections are shown and usable. */
  status: string;
  /** Broker id and account mode joined by "_"; the bare "paper" is the service's own practice account. */
  provider: string;
  real_money: boolean;
  can_trade: boolean;
  trade_enabled: boolean;
  /** Authorized, but inside the safety delay. */
  trading_pending: boolean;
  trading_active_from?: string | null;
  hint?: string;
  max_order_value?: number | null;
  daily_notional_cap?: number | null;
}

/** One broker of GET /api/v1/brokerages/catalog. */
export interface BrokerCatalogEntry {
  id: string;
  name: string;
  /** "supported", "planned", "not_in_scope" or another word. */
  status: string;
  how: string;
  why?: string;
  auth?: string;
  region?: string;
  assets?: string[];
  order_types?: string[];
  practice?: boolean;
  verified?: string;
  approval?: string;
  get_keys?: string;
  /** Provider ids offered as account types. */
  providers?: string[];
}

export interface NewBrokerConnection {
  provider: string;
  label: string;
  credentials: Record<string, string>;
}

export interface TradingAuthorization {
  max_order_value: number;
  daily_notional_cap: number;
  /** The confirmation phrase exactly as typed. */
  confirm: string;
}
