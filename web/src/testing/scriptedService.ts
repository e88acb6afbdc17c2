import { vi } from "vitest";

/** One request as the page sent it. */
export interface Sent {
  method: string;
  path: string;
  headers: Headers;
  body: unknown;
}

export type Reply = Response | Promise<Response>;
/** Keyed "METHOD /path" (query included); unknown requests get 404. */
export type Script = Record<string, (sent: Sent) => Reply>;

export function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

/** Replaces `fetch` with a scripted service and answers the list of requests sent to it. */
export function scriptService(script: Script): Sent[] {
  const sent: Sent[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const address = new URL(url);
      const text = typeof init.body === "string" ? init.body : undefined;
      const request: Sent = {
        method: init.method ?? "GET",
        path: address.pathname + address.search,
        headers: new Headers(init.headers),
        body: text === undefined ? undefined : JSON.parse(text),
      };
      sent.push(request);
      const answer = script[`${request.method} ${request.path}`];
      return answer ? answer(request) : json(404, { detail: "Not Found" });
    }),
  );
  return sent;
}

/** "METHOD /path" of every request except the Google configuration probe. */
export function calls(sent: Sent[]): string[] {
  return sent.map((s) => `${s.method} ${s.path}`).filter((s) => s !== "GET /api/v1/auth/google/config");
}
