// Broker connections: the list, the catalog, storing keys and the bot's permission to trade.
// Storing keys and authorizing may ask for a step-up; the request layer handles that.
import { apiRequest } from "./ServiceClient";
import type { BrokerCatalogEntry, BrokerConnection, NewBrokerConnection, TradingAuthorization } from "./types/Brokers";

/** A connection id as one path segment. */
function segment(id: BrokerConnection["id"]): string {
  return encodeURIComponent(String(id));
}

export function listConnections(): Promise<BrokerConnection[]> {
  return apiRequest<BrokerConnection[]>("/api/v1/brokerages");
}

export function getCatalog(): Promise<BrokerCatalogEntry[]> {
  return apiRequest<BrokerCatalogEntry[]>("/api/v1/brokerages/catalog");
}

export function connectBroker(connection: NewBrokerConnection): Promise<unknown> {
  return apiRequest("/api/v1/brokerages", { method: "POST", body: connection });
}

export function authorizeTrading(id: BrokerConnection["id"], authorization: TradingAuthorization): Promise<unknown> {
  return apiRequest(`/api/v1/brokerages/${segment(id)}/authorize-trading`, { method: "POST", body: authorization });
}

export function revokeTrading(id: BrokerConnection["id"]): Promise<unknown> {
  return apiRequest(`/api/v1/brokerages/${segment(id)}/revoke-trading`, { method: "POST" });
}

export function deleteConnection(id: BrokerConnection["id"]): Promise<unknown> {
  return apiRequest(`/api/v1/brokerages/${segment(id)}`, { method: "DELETE" });
}
