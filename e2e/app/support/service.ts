// The demo service, reached directly: its development calls (outbox, clock, token
// lifetimes) and reading what it answers beside the page's own session.
import { expect, type APIRequestContext } from "@playwright/test";

export const serviceUrl = (): string => {
  const url = process.env.SELMORA_SERVICE_URL;
  if (!url) throw new Error("SELMORA_SERVICE_URL is not set; run the browser tests through scripts/test-e2e");
  return url.replace(/\/+$/, "");
};

/** POSTs JSON to the service and fails the test, with the answer, unless it is 2xx. */
export async function servicePost(request: APIRequestContext, path: string, data: unknown) {
  const answer = await request.post(`${serviceUrl()}${path}`, { data });
  expect(answer.ok(), `POST ${path}: HTTP ${answer.status()} ${await answer.text()}`).toBe(true);
  return answer;
}

/** GETs a JSON document with a bearer token, failing the test unless it is 2xx. */
export async function serviceGet<T>(request: APIRequestContext, token: string, path: string): Promise<T> {
  const answer = await request.get(`${serviceUrl()}${path}`, { headers: { Authorization: `Bearer ${token}` } });
  expect(answer.ok(), `GET ${path}: HTTP ${answer.status()} ${await answer.text()}`).toBe(true);
  return (await answer.json()) as T;
}

type Outgoing = { to: string; template: string; payload: { token?: string; link?: string } };

/** The development outbox for one address, newest first. */
export async function outbox(request: APIRequestContext, to: string): Promise<Outgoing[]> {
  // Development calls must declare JSON, reads included (the service refuses anything else).
  const answer = await request.get(`${serviceUrl()}/api/v1/dev/outbox?to=${encodeURIComponent(to)}`, {
    headers: { "Content-Type": "application/json" },
  });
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

export type TokenLifetimes = { access_ttl: number; step_up_ttl: number };

/**
 * Sets some of the service's token lifetimes (seconds) and answers the lifetimes that
 * were in force before, for the caller to put back afterwards.
 */
export async function setTokenLifetimes(
  request: APIRequestContext,
  lifetimes: Partial<TokenLifetimes>,
): Promise<TokenLifetimes> {
  const before = (await (await servicePost(request, "/api/v1/dev/ttl", {})).json()) as TokenLifetimes;
  await servicePost(request, "/api/v1/dev/ttl", lifetimes);
  return before;
}

/** Pins the service's clock; null returns it to the real clock. */
export async function pinClock(request: APIRequestContext, now: string | null): Promise<void> {
  await servicePost(request, "/api/v1/dev/clock", { now });
}
