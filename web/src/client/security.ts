// The security center and the Telegram link. Changes that decide who may use the account
// ask for a step-up; the request layer handles that.
import { apiRequest } from "./ServiceClient";

export interface PostureItem {
  id: string;
  status: "ok" | "warn" | "info" | string;
  title: string;
  detail: string;
}

export interface SecurityPosture {
  score: number;
  kill_switch: boolean;
  items: PostureItem[];
  not_built: string[];
  recent: { ts: string; action: string; ip?: string | null }[];
}

export interface Device {
  id: string;
  label: string;
  current: boolean;
  last_seen: string;
}

export interface AllowList {
  entries: string[];
  your_ip?: string | null;
}

export interface TelegramStatus {
  configured: boolean;
  linked: { id: number | string; username?: string | null }[];
  bot: string;
}

export interface TelegramOffer {
  url?: string | null;
  command?: string | null;
}

export const getDevices = () => apiRequest<Device[]>("/api/v1/devices");
export const signOutDevice = (id: string) =>
  apiRequest<void>(`/api/v1/devices/${encodeURIComponent(id)}`, { method: "DELETE" });
export const getPosture = () => apiRequest<SecurityPosture>("/api/v1/security/posture");
export const getAllowList = () => apiRequest<AllowList>("/api/v1/security/ip-allowlist");
export const saveAllowList = (entries: string[]) =>
  apiRequest<AllowList>("/api/v1/security/ip-allowlist", { method: "PUT", body: { entries } });
export const removeAllowList = () => apiRequest<void>("/api/v1/security/ip-allowlist", { method: "DELETE" });
export const enrollAuthenticator = () =>
  apiRequest<{ secret: string; otpauth_url?: string }>("/api/v1/auth/mfa/enroll", { method: "POST" });
export const confirmAuthenticator = (code: string) =>
  apiRequest<unknown>("/api/v1/auth/mfa/confirm", { method: "POST", body: { code } });

export const getTelegram = () => apiRequest<TelegramStatus>("/api/v1/telegram");
export const requestTelegramLink = () => apiRequest<TelegramOffer>("/api/v1/telegram/link", { method: "POST" });
export const unlinkTelegram = (id: number | string) =>
  apiRequest<void>(`/api/v1/telegram/link/${encodeURIComponent(String(id))}`, { method: "DELETE" });
