import { expect, type APIRequestContext, type Page } from "@playwright/test";

/** The demo service the page under test talks to. */
export const service = process.env.SELMORA_SERVICE_URL ?? "http://127.0.0.1:8000";

/** Seeded accounts of the demo service (its defaults). */
export const operatorAccount = { email: "operator@demo.selmora.test", password: "operator-demo-password" };
export const freeAccount = { email: "free@demo.selmora.test", password: "free-demo-password" };

export interface Account {
  email: string;
  password: string;
}

/** A verified account of its own, so no spec sees another's risk limits or sessions. */
export async function freshAccount(request: APIRequestContext, tag: string): Promise<Account> {
  const email = `${tag}-${Date.now()}-${Math.random().toString(36).slice(2, 8)}@example.com`;
  const password = "frame-spec-password-1";
  const registered = await request.post(`${service}/api/v1/auth/register`, {
    data: { email, password, accepted_terms: "2026-11-15" },
  });
  expect(registered.ok(), await registered.text()).toBe(true);
  const outbox = await request.get(`${service}/api/v1/dev/outbox?to=${encodeURIComponent(email)}`);
  const mail = ((await outbox.json()) as Array<{ template?: string; payload?: { token?: string } }>).find(
    (item) => item.template === "verify_email",
  );
  expect(mail?.payload?.token, "verification mail in the outbox").toBeTruthy();
  const verified = await request.post(`${service}/api/v1/auth/verify-email`, { data: { token: mail?.payload?.token } });
  expect(verified.ok(), await verified.text()).toBe(true);
  return { email, password };
}

/** An access token for reading what the service answers, beside the page's own session. */
export async function accessToken(request: APIRequestContext, account: Account): Promise<string> {
  const answer = await request.post(`${service}/api/v1/auth/login`, {
    data: { email: account.email, password: account.password, totp_code: null, device_id: null, device_label: "e2e" },
  });
  expect(answer.ok(), await answer.text()).toBe(true);
  return ((await answer.json()) as { access_token: string }).access_token;
}

export async function serviceGet<T>(request: APIRequestContext, token: string, path: string): Promise<T> {
  const answer = await request.get(`${service}${path}`, { headers: { Authorization: `Bearer ${token}` } });
  expect(answer.ok(), `${path}: ${await answer.text()}`).toBe(true);
  return (await answer.json()) as T;
}

/** Pins the service's clock; null returns it to the real clock. */
export async function pinClock(request: APIRequestContext, now: string | null): Promise<void> {
  const answer = await request.post(`${service}/api/v1/dev/clock`, { data: { now } });
  expect(answer.ok(), await answer.text()).toBe(true);
}

/** Signs in through the sign-in screen and waits for the frame. */
export async function signInThroughPage(page: Page, account: Account): Promise<void> {
  await page.getByLabel("Email", { exact: true }).fill(account.email);
  await page.getByLabel("Password", { exact: true }).fill(account.password);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(page.getByRole("navigation", { name: "Main" })).toBeVisible();
}

export function navButton(page: Page, label: string) {
  return page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: label, exact: true });
}
