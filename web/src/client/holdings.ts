// What the bot holds: the practice portfolio, the broker accounts and the risk of both.
import { apiRequest } from "./ServiceClient";
import type { BrokerConnection } from "./types/Brokers";
import type { ConnectionPortfolio, PortfolioRisk, PracticePortfolio, Wallet } from "./types/Holdings";

export function getPracticePortfolio(): Promise<PracticePortfolio> {
  return apiRequest<PracticePortfolio>("/api/v1/quant/portfolio");
}

export function getPortfolioRisk(): Promise<PortfolioRisk> {
  return apiRequest<PortfolioRisk>("/api/v1/quant/portfolio-risk");
}

export function getWallet(): Promise<Wallet> {
  return apiRequest<Wallet>("/api/v1/wallet");
}

export function getConnectionPortfolio(id: BrokerConnection["id"]): Promise<ConnectionPortfolio> {
  return apiRequest<ConnectionPortfolio>(`/api/v1/portfolio/connections/${encodeURIComponent(String(id))}`);
}
