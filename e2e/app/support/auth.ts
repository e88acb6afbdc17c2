// Accounts for browser specs: fresh e-mails, registration through the service or the
// page, sign-in, authenticator codes and the demo service's development calls.
import { createHmac } from "node:crypto";
import { expect, type APIRequestContext, type Page } from "@playwright/test";

export const serviceUrl = (): string => {
  const url = process.env.SELMORA_SERVICE_URL;
  if (!url) throw new Error("SELMORA_SERVICE_URL is not set; run the browser tests through scripts/test-e2e");
  return url.replace(/\/+$/, "");
};

/**
 * The demo service's seeded account with an authenticator (its published development
 * defaults, or the same environment settings the service reads).
 */
export const MFA_ACCOUNT = {
  email: process.env.SELMORA_DEMO_MFA_EMAIL || "mfa@demo.selmora.test",
  password: process.env.SELMORA_DEMO_MFA_PASSWORD || "mfa-demo-password",
  secret: process.env.SELMORA_DEMO_MFA_SECRET || "SELMORADEMOAUTHENTICATORKEY23456",
};

/** A password the demo service accepts (12+ characters, not a common word). */
export const PASSWORD = "Quiet-harbour-4711";

let counter = 0;
/** An e-mail no other spec (or earlier run on the same service) has used. */
export function uniqueEmail(prefix = "user"): string {
  counter += 1;
  return `${prefix}.${Date.now().toString(36)}${process.pid.toString(36)}${counter}@example.com`;
}

// ---------------------------------------------------------------------------
// Authenticator codes (RFC 6238 over RFC 4226, HMAC-SHA1, 30-second steps, 6 digits)

function base32Decode(text: string): Buffer {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  const clean = text.toUpperCase().replace(/[\s=-]/g, "");
  let bits = 0;
  let value = 0;
  const out: number[] = [];
  for (const char of clean) {
    const index = alphabet.indexOf(char);
    if (index < 0) throw new Error(`not base32: ${JSON.stringify(char)} in the authenticator secret`);
    value = (value << 5) | index;
    bits += 5;
    if (bits >= 8) {
      out.push((value >>> (bits - 8)) & 0xff);
      bits -= 8;
    }
  }
  return Buffer.from(out);
}

/** The authenticator code for `secret` (base32) at `timeMs`. */
export function totp(secret: string, timeMs = Date.now(), digits = 6, stepSeconds = 30): string {
  const counterValue = Math.floor(timeMs / 1000 / stepSeconds);
  const message = Buffer.alloc(8);
  message.writeBigUInt64BE(BigInt(counterValue));
  const mac = createHmac("sha1", base32Decode(secret)).update(message).digest();
  const offset = (mac[mac.length - 1] ?? 0) & 0x0f;
  const binary = mac.readUInt32BE(offset) & 0x7fffffff;
  return String(binary % 10 ** digits).padStart(digits, "0");
}

// ---------------------------------------------------------------------------
// The demo service, directly

type Outgoing = { to: string; template: string; payload: { token?: string; link?: string } };

/** The development outbox for one address, newest first. */
export async function outbox(request: APIRequestContext, to: string): Promise<Outgoing[]> {
  const answer = await request.get(`${serviceUrl()}/api/v1/dev/outbox?to=${encodeURIComponent(to)}`);
  expect(answer.ok(), `outbox for ${to}: HTTP ${answer.status()}`).toBe(true);
  return (await answer.json()) as Outgoing[];
}

/** The token of the newest message of `template` sent to `to`. */
export async function outboxToken(request: APIRequestContext, to: string, template: string): Promise<string> {
  const message = (await outbox(request, to)).find((m) => m.template === template);
  const token = message?.payload.token;
  if (!token) throw new Error(`no ${template} message with a token in the outbox for ${to}`);
  return token;
}

async function post(request: APIRequestContext, path: string, data: unknown) {
  const answer = await request.post(`${serviceUrl()}${path}`, { data });
  expect(answer.ok(), `POST ${path}: HTTP ${answer.status()} ${await answer.text()}`).toBe(true);
  return answer;
}

/** Creates and verifies an account through the service, without the page. Answers its e-mail. */
export async function createAccount(
  request: APIRequestContext,
  { email = uniqueEmail(), password = PASSWORD }: { email?: string; password?: string } = {},
): Promise<string> {
  await post(request, "/api/v1/auth/register", { email, password, accepted_terms: "2026-11-15" });
  const token = await outboxToken(request, email, "verify_email");
  await post(request, "/api/v1/auth/verify-email", { token });
  return email;
}

export type TokenLifetimes = { access_ttl: number; step_up_ttl: number };

/**
 * Sets some of the service's token lifetimes (seconds) and answers the lifetimes that
 * were in force before, for the spec to put back afterwards.
 */
export async function setTokenLifetimes(
  request: APIRequestContext,
  lifetimes: Partial<TokenLifetimes>,
): Promise<TokenLifetimes> {
  const before = (await (await post(request, "/api/v1/dev/ttl", {})).json()) as TokenLifetimes;
  await post(request, "/api/v1/dev/ttl", lifetimes);
  return before;
}

// ---------------------------------------------------------------------------
// The page

/** Signs in through the sign-in screen and waits for the signed-in frame. */
export async function signInThroughPage(page: Page, email: string, password = PASSWORD, secret?: string) {
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(password);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  if (secret) {
    const code = page.getByLabel("Authenticator code");
    await expect(code).toBeVisible();
    await code.fill(totp(secret));
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
  }
  await expect(signedInMark(page)).toBeVisible({ timeout: 15_000 });
}

/** Something only the signed-in frame shows. */
export function signedInMark(page: Page) {
  return page.getByRole("button", { name: "Sign out" });
}

/** Opens the page and signs in a fresh, verified account; answers its e-mail. */
export async function openSignedIn(page: Page, request: APIRequestContext, email?: string): Promise<string> {
  const account = await createAccount(request, { email });
  await page.goto("/");
  await signInThroughPage(page, account);
  return account;
}
