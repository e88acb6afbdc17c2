// Account calls made while nobody is signed in: registration, the account links, the
// Google switch and a development service's outbox. Signing in, refreshing and
// step-up live with the session in ServiceClient.
import { publicRequest, rawRequest } from "./ServiceClient";
import type { AccountNotice, GoogleConfig, OutboxMail, Registration } from "./types/Auth";

export function register(registration: Registration): Promise<AccountNotice> {
  return publicRequest<AccountNotice>("/api/v1/auth/register", registration);
}

export function verifyEmail(token: string): Promise<AccountNotice> {
  return publicRequest<AccountNotice>("/api/v1/auth/verify-email", { token });
}

export function forgotPassword(email: string): Promise<AccountNotice> {
  return publicRequest<AccountNotice>("/api/v1/auth/password/forgot", { email });
}

export function resetPassword(token: string, newPassword: string): Promise<AccountNotice> {
  return publicRequest<AccountNotice>("/api/v1/auth/password/reset", { token, new_password: newPassword });
}

const SWITCHED_OFF: GoogleConfig = { enabled: false, client_id: null };

async function fetchGoogleConfig(): Promise<GoogleConfig> {
  try {
    const answer = await rawRequest("/api/v1/auth/google/config", {}, false);
    // Read whatever the status: the document decides.
    const body: unknown = JSON.parse(await answer.text());
    if (typeof body !== "object" || body === null) return SWITCHED_OFF;
    const { enabled, client_id } = body as Record<string, unknown>;
    return { enabled: enabled === true, client_id: typeof client_id === "string" ? client_id : null };
  } catch {
    return SWITCHED_OFF;
  }
}

// One answer per page, a failed one included: every Google button shares it.
let googleConfigOnce: Promise<GoogleConfig> | null = null;

/** The service's Google configuration, asked for at most once per page; never rejects. */
export function googleConfig(): Promise<GoogleConfig> {
  googleConfigOnce ??= fetchGoogleConfig();
  return googleConfigOnce;
}

/** The mails a development service's outbox holds: account verification and password reset. */
export type OutboxTemplate = "verify_email" | "reset_password";

/**
 * The token of the newest mail of `template` sent to `email`, from a development
 * service's outbox (newest first); null when there is none or the service has no outbox.
 */
export async function outboxToken(email: string, template: OutboxTemplate): Promise<string | null> {
  try {
    const answer = await rawRequest(`/api/v1/dev/outbox?to=${encodeURIComponent(email)}`, {}, false);
    if (!answer.ok) return null;
    const outbox: unknown = await answer.json();
    if (!Array.isArray(outbox)) return null;
    const mail = (outbox as unknown[]).find(
      (item): item is OutboxMail =>
        typeof item === "object" && item !== null && (item as { template?: unknown }).template === template,
    );
    const token = mail?.payload?.token;
    return typeof token === "string" && token !== "" ? token : null;
  } catch {
    // No outbox: not a development service after all.
    return null;
  }
}
