// Accounts for browser specs: the demo service's seeded accounts, fresh verified
// accounts, authenticator codes, and signing in through the page.
import { createHmac } from "node:crypto";
import { expect, type APIRequestContext, type Page } from "@playwright/test";
import { outboxToken, servicePost } from "./service";

export interface Account {
  email: string;
  password: string;
}

/** A seeded account of the demo service: its published default, or the environment setting the service reads too. */
function seeded(role: string, email: string, password: string): Account {
  const prefix = `SELMORA_DEMO_${role.toUpperCase()}`;
  return {
    email: process.env[`${prefix}_EMAIL`] || email,
    password: process.env[`${prefix}_PASSWORD`] || password,
  };
}

export const OPERATOR_ACCOUNT = seeded("operator", "operator@demo.selmora.test", "operator-demo-password");
export const FREE_ACCOUNT = seeded("free", "free@demo.selmora.test", "free-demo-password");
export const PRO_ACCOUNT = seeded("pro", "pro@demo.selmora.test", "pro-demo-password");
/** The seeded account with an authenticator, and the secret its codes come from. */
export const MFA_ACCOUNT = {
  ...seeded("mfa", "mfa@demo.selmora.test", "mfa-demo-password"),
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
// Accounts through the service, without the page

/**
 * Registers and verifies an account of its own (so no spec sees another's risk limits
 * or sessions) through the service and its development outbox.
 */
export async function createAccount(
  request: APIRequestContext,
  { tag = "user", email = uniqueEmail(tag), password = PASSWORD }: { tag?: string; email?: string; password?: string } = {},
): Promise<Account> {
  await servicePost(request, "/api/v1/auth/register", { email, password, accepted_terms: "2026-11-15" });
  const token = await outboxToken(request, email, "verify_email");
  await servicePost(request, "/api/v1/auth/verify-email", { token });
  return { email, password };
}

/** An access token for reading what the service answers, beside the page's own session. */
export async function accessToken(request: APIRequestContext, account: Account): Promise<string> {
  const answer = await servicePost(request, "/api/v1/auth/login", {
    email: account.email,
    password: account.password,
    totp_code: null,
    device_id: null,
    device_label: "e2e",
  });
  return ((await answer.json()) as { access_token: string }).access_token;
}

// ---------------------------------------------------------------------------
// The page

/** The sidebar's navigation: only the signed-in frame shows it. */
export function mainNavigation(page: Page) {
  return page.getByRole("navigation", { name: "Main" });
}

/** The sidebar button of one tab. */
export function navButton(page: Page, label: string) {
  return mainNavigation(page).getByRole("button", { name: label, exact: true });
}

/**
 * Signs in through the sign-in screen (with an authenticator code when a secret is
 * given) and waits for the signed-in frame.
 */
export async function signInThroughPage(
  page: Page,
  { email, password = PASSWORD, secret }: { email: string; password?: string; secret?: string },
) {
  await page.getByLabel("Email", { exact: true }).fill(email);
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  if (secret) {
    const code = page.getByLabel("Authenticator code");
    await expect(code).toBeVisible();
    await code.fill(totp(secret));
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
  }
  await expect(mainNavigation(page)).toBeVisible({ timeout: 15_000 });
}

/** Answers the step-up question ("Confirm it's you") with the account's password and waits for it to close. */
export async function confirmItsYou(page: Page, account: Account) {
  const stepUp = page.getByRole("dialog", { name: "Confirm it's you" });
  await expect(stepUp).toBeVisible();
  await stepUp.getByLabel("Password", { exact: true }).fill(account.password);
  await stepUp.getByRole("button", { name: "Confirm" }).click();
  await expect(stepUp).toHaveCount(0);
}

/** Opens the page and signs in a fresh, verified account; answers the account. */
export async function openSignedIn(page: Page, request: APIRequestContext, tag?: string): Promise<Account> {
  const account = await createAccount(request, { tag });
  await page.goto("/");
  await signInThroughPage(page, account);
  return account;
}
