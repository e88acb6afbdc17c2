import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The client keeps its session in module state, so every test loads a fresh copy.
type Client = typeof import("./ServiceClient");
type ApiErrorClass = typeof import("./ApiError").ApiError;
let client: Client;
let ApiError: ApiErrorClass;

type Call = { path: string; method: string; headers: Headers; body: unknown };
type Reply = Response | Promise<Response>;

let calls: Call[];

/** Answers each request with `reply`; every request is recorded in `calls`. */
function serve(reply: (call: Call) => Reply): void {
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const text = typeof init.body === "string" ? init.body : undefined;
      const call: Call = {
        path: url.slice(client.SERVICE_URL.length),
        method: init.method ?? "GET",
        headers: new Headers(init.headers),
        body: text === undefined ? undefined : JSON.parse(text),
      };
      calls.push(call);
      return reply(call);
    }),
  );
}

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

const session = (n: number) => ({ access_token: `a${n}`, refresh_token: `r${n}`, device_id: "dev-1", user: "u" });
const bearer = (call: Call | undefined) => call?.headers.get("Authorization");
const paths = () => calls.map((c) => `${c.method} ${c.path}`);

/** Signs in as session 1 against a throwaway script. */
async function signedIn(): Promise<void> {
  serve(() => json(200, session(1)));
  await client.signIn("a@b.c", "pw");
  calls = [];
}

/**
 * A service that rotates refresh tokens: each refresh token works once, and only the
 * access token of the newest refresh is accepted (the one from sign-in has expired).
 * `protectedReply` answers every other path.
 */
function rotatingService(protectedReply: (call: Call) => Reply = () => json(200, { ok: true })) {
  const state = { n: 1 };
  serve((call) => {
    if (call.path === "/api/v1/auth/refresh") {
      const body = call.body as { refresh_token: string };
      if (body.refresh_token !== `r${state.n}`) return json(401, { detail: "Refresh token reused" });
      state.n += 1;
      return json(200, session(state.n));
    }
    if (state.n === 1 || bearer(call) !== `Bearer a${state.n}`) return json(401, { detail: "Token expired" });
    return protectedReply(call);
  });
  return state;
}

beforeEach(async () => {
  vi.resetModules();
  client = await import("./ServiceClient");
  ApiError = (await import("./ApiError")).ApiError;
  sessionStorage.clear();
  localStorage.clear();
  calls = [];
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("request headers", () => {
  it("lets caller headers override the defaults but never the session's", async () => {
    await signedIn();
    client.setHumanCheckToken("human");
    serve(() => json(200, {}));
    await client.apiRequest("/api/v1/x", {
      headers: { "content-type": "text/plain", authorization: "Bearer forged", "X-Extra": "1" },
    });
    await client.rawRequest("/api/v1/y", { headers: { "X-Turnstile-Token": "caller" } }, false);
    await client.rawRequest("/api/v1/z", {}, false);

    const [auth, overridden, anonymous] = calls;
    expect(auth?.headers.get("Content-Type")).toBe("text/plain");
    expect(bearer(auth)).toBe("Bearer a1");
    expect(auth?.headers.get("X-Extra")).toBe("1");
    expect(auth?.headers.has("X-Turnstile-Token")).toBe(false);
    expect(overridden?.headers.get("X-Turnstile-Token")).toBe("caller");
    expect(anonymous?.headers.get("X-Turnstile-Token")).toBe("human");
    expect(anonymous?.headers.get("Content-Type")).toBe("application/json");
    expect(bearer(anonymous)).toBeNull();
  });

  it("sends no human-check header while no token is held, and JSON bodies as written", async () => {
    serve(() => json(200, {}));
    await client.publicRequest("/api/v1/auth/verify", { token: "t" });
    await client.apiRequest("/api/v1/p", { method: "PUT", body: '{"raw":true}' });
    expect(calls[0]?.headers.has("X-Turnstile-Token")).toBe(false);
    expect(calls[0]?.method).toBe("POST");
    expect(calls[0]?.body).toEqual({ token: "t" });
    expect(calls[1]?.body).toEqual({ raw: true });
    expect(bearer(calls[1])).toBeNull();
  });
});

describe("session", () => {
  it("signs in with the stored device and keeps the session across a reload", async () => {
    localStorage.setItem("corv_device", "dev-0");
    serve(() => json(200, session(1)));
    await client.signIn("a@b.c", "pw", "");
    expect(calls[0]?.body).toEqual({
      email: "a@b.c",
      password: "pw",
      totp_code: null,
      device_id: "dev-0",
      device_label: "Selmora desktop",
    });
    expect(calls[0]?.headers.has("Authorization")).toBe(false);
    expect(sessionStorage.getItem("corv_rt")).toBe("r1");
    expect(localStorage.getItem("corv_device")).toBe("dev-1");

    // A reload: fresh module state, same window storage.
    vi.resetModules();
    client = await import("./ServiceClient");
    calls = [];
    rotatingService();
    expect(await client.restoreSession()).toBe(true);
    await client.apiRequest("/api/v1/me");
    expect(paths()).toEqual(["POST /api/v1/auth/refresh", "GET /api/v1/me"]);
    expect(bearer(calls[1])).toBe("Bearer a2");
  });

  it("restores nothing without a stored refresh token, and sends nothing", async () => {
    serve(() => json(200, session(1)));
    expect(await client.restoreSession()).toBe(false);
    expect(calls).toEqual([]);
  });

  it("surfaces a refused sign-in as ApiError and stores nothing", async () => {
    serve(() => json(401, { detail: { error: "mfa_required" } }));
    const failure = await client.signInWithGoogle("cred", "123456").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect((failure as InstanceType<ApiErrorClass>).detail).toEqual({ error: "mfa_required" });
    expect(calls[0]?.body).toMatchObject({ credential: "cred", totp_code: "123456", device_id: null });
    expect(sessionStorage.getItem("corv_rt")).toBeNull();
  });

  it("signs out locally at once even when the service is unreachable", async () => {
    await signedIn();
    serve(() => Promise.reject(new TypeError("Failed to fetch")));
    client.signOut();
    expect(sessionStorage.getItem("corv_rt")).toBeNull();
    expect(calls[0]?.body).toEqual({ refresh_token: "r1" });
    expect(calls[0]?.headers.has("Authorization")).toBe(false);
    serve(() => json(200, {}));
    await client.apiRequest("/api/v1/me");
    expect(bearer(calls[1])).toBeNull();
  });

  it("does not bring a session back when a refresh answers after sign-out", async () => {
    await signedIn();
    let answer!: (r: Response) => void;
    serve((call) =>
      call.path === "/api/v1/auth/refresh" ? new Promise<Response>((r) => (answer = r)) : json(200, {}),
    );
    const refreshed = client.refreshSession();
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    client.signOut();
    answer(json(200, session(2)));
    expect(await refreshed).toBe(false);
    expect(sessionStorage.getItem("corv_rt")).toBeNull();
    await client.apiRequest("/api/v1/me");
    expect(bearer(calls.at(-1))).toBeNull();
  });
});

describe("401 and refresh", () => {
  it("refreshes once and the caller sees only the retried answer", async () => {
    await signedIn();
    rotatingService(() => json(200, { value: 7 }));
    expect(await client.apiRequest("/api/v1/thing")).toEqual({ value: 7 });
    expect(paths()).toEqual(["GET /api/v1/thing", "POST /api/v1/auth/refresh", "GET /api/v1/thing"]);
    expect(calls[1]?.body).toEqual({ refresh_token: "r1" });
    expect(bearer(calls[1])).toBeNull();
    expect(bearer(calls[2])).toBe("Bearer a2");
    expect(sessionStorage.getItem("corv_rt")).toBe("r2");
  });

  it("shares one refresh between concurrent calls against rotating refresh tokens", async () => {
    await signedIn();
    rotatingService((call) => json(200, { path: call.path }));
    const [a, b] = await Promise.all([client.apiRequest("/api/v1/a"), client.apiRequest("/api/v1/b")]);
    expect(a).toEqual({ path: "/api/v1/a" });
    expect(b).toEqual({ path: "/api/v1/b" });
    expect(paths().filter((p) => p.includes("refresh"))).toHaveLength(1);
    expect(
      calls
        .filter((c) => bearer(c) === "Bearer a2")
        .map((c) => c.path)
        .sort(),
    ).toEqual(["/api/v1/a", "/api/v1/b"]);
    expect(sessionStorage.getItem("corv_rt")).toBe("r2");
  });

  it("drops the session when the refresh fails and surfaces the 401", async () => {
    await signedIn();
    serve((call) =>
      call.path === "/api/v1/auth/refresh" ? json(401, { detail: "Refresh token expired" }) : json(401, { detail: "Token expired" }),
    );
    const failure = await client.apiRequest("/api/v1/me").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ status: 401, detail: "Token expired", message: "Token expired" });
    expect(sessionStorage.getItem("corv_rt")).toBeNull();
    expect(paths()).toEqual(["GET /api/v1/me", "POST /api/v1/auth/refresh"]);

    // Signed out now: the next call carries no bearer and does not try to refresh.
    calls = [];
    await client.apiRequest("/api/v1/me").catch(() => undefined);
    expect(paths()).toEqual(["GET /api/v1/me"]);
    expect(bearer(calls[0])).toBeNull();
  });
});

describe("step-up", () => {
  const stepUpRequired = () => json(403, { detail: { error: "step_up_required" } });

  /** A protected path that wants X-Step-Up "s1"; the step-up endpoint issues it. */
  function protectedService(expiresIn = 300) {
    serve((call) => {
      if (call.path === "/api/v1/auth/step-up") return json(200, { step_up_token: "s1", expires_in: expiresIn });
      if (call.headers.get("X-Step-Up") !== "s1") return stepUpRequired();
      return json(200, { done: call.path });
    });
  }

  it("asks the handler, then retries once with the new token", async () => {
    await signedIn();
    protectedService();
    const handler = vi.fn(async () => {
      await client.requestStepUp("pw", "", null);
    });
    client.setStepUpHandler(handler);
    expect(await client.apiRequest("/api/v1/risk", { method: "PUT", body: { a: 1 } })).toEqual({ done: "/api/v1/risk" });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(paths()).toEqual(["PUT /api/v1/risk", "POST /api/v1/auth/step-up", "PUT /api/v1/risk"]);
    expect(calls[1]?.body).toEqual({ password: "pw", totp_code: null, google_credential: null });
    expect(bearer(calls[1])).toBe("Bearer a1");
    expect(calls[2]?.body).toEqual({ a: 1 });
  });

  it("sends a token with expires_in 300 for 285 seconds and not after", async () => {
    vi.useFakeTimers({ now: new Date("2026-01-05T10:00:00Z") });
    await signedIn();
    serve(() => json(200, { step_up_token: "s1", expires_in: 300 }));
    await client.requestStepUp("pw");
    const sent = async () => {
      calls = [];
      await client.apiRequest("/api/v1/x");
      return calls[0]?.headers.get("X-Step-Up");
    };
    vi.advanceTimersByTime(284_999);
    expect(await sent()).toBe("s1");
    vi.advanceTimersByTime(1);
    expect(await sent()).toBeNull();
  });

  it("keeps the earlier token when a step-up is refused", async () => {
    await signedIn();
    serve(() => json(200, { step_up_token: "s1", expires_in: 300 }));
    await client.requestStepUp("pw");
    serve(() => json(400, { detail: "Wrong password" }));
    await expect(client.requestStepUp("bad")).rejects.toThrow("Wrong password");
    serve(() => json(200, {}));
    await client.apiRequest("/api/v1/x");
    expect(calls.at(-1)?.headers.get("X-Step-Up")).toBe("s1");
  });

  it("lets every caller waiting on the open dialog share one confirmation", async () => {
    await signedIn();
    protectedService();
    let confirm!: () => void;
    const handler = vi.fn(() => new Promise<void>((resolve) => (confirm = resolve)));
    client.setStepUpHandler(handler);
    const waiting = ["/api/v1/a", "/api/v1/b", "/api/v1/c"].map((p) => client.apiRequest(p, { method: "POST" }));
    await vi.waitFor(() => expect(calls).toHaveLength(3));
    await vi.waitFor(() => expect(handler).toHaveBeenCalled());
    await client.requestStepUp("pw");
    confirm();
    expect(await Promise.all(waiting)).toEqual([{ done: "/api/v1/a" }, { done: "/api/v1/b" }, { done: "/api/v1/c" }]);
    expect(paths().filter((p) => p === "POST /api/v1/a")).toHaveLength(2);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it("fails every waiting caller with Cancelled and asks again next time", async () => {
    await signedIn();
    protectedService();
    let cancel!: () => void;
    const handler = vi.fn(() => new Promise<void>((_, reject) => (cancel = () => reject(new Error("Cancelled")))));
    client.setStepUpHandler(handler);
    const waiting = [client.apiRequest("/api/v1/a"), client.apiRequest("/api/v1/b")].map((p) =>
      p.catch((e: unknown) => (e as Error).message),
    );
    await vi.waitFor(() => expect(handler).toHaveBeenCalledTimes(1));
    await vi.waitFor(() => expect(calls).toHaveLength(2));
    cancel();
    expect(await Promise.all(waiting)).toEqual(["Cancelled", "Cancelled"]);
    expect(calls).toHaveLength(2); // nothing retried

    const again = client.apiRequest("/api/v1/a").catch(() => undefined);
    await vi.waitFor(() => expect(handler).toHaveBeenCalledTimes(2));
    cancel();
    await again;
  });

  it.each([
    ["a second step_up_required after confirmation", () => json(403, { detail: { error: "step_up_required" } }), 403],
    ["a 401 after the step-up retry", () => json(401, { detail: "Token expired" }), 401],
  ])("reports %s as an error without another round", async (_, retryReply, status) => {
    await signedIn();
    let first = true;
    serve((call) => {
      if (call.path === "/api/v1/auth/step-up") return json(200, { step_up_token: "s1", expires_in: 300 });
      if (first) {
        first = false;
        return stepUpRequired();
      }
      return retryReply();
    });
    const handler = vi.fn(async () => {
      await client.requestStepUp("pw");
    });
    client.setStepUpHandler(handler);
    await expect(client.apiRequest("/api/v1/x")).rejects.toMatchObject({ status });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(paths()).toEqual(["GET /api/v1/x", "POST /api/v1/auth/step-up", "GET /api/v1/x"]);
  });

  it("returns step_up_required as an ordinary error while no handler is registered", async () => {
    await signedIn();
    serve(stepUpRequired);
    await expect(client.apiRequest("/api/v1/x")).rejects.toMatchObject({
      status: 403,
      detail: { error: "step_up_required" },
    });
  });
});

describe("answers", () => {
  it.each([
    ["204 gives nothing", new Response(null, { status: 204 }), { ok: undefined }],
    ["a 200 body that is not JSON gives an empty object", new Response("<html>", { status: 200 }), { ok: {} }],
    ["an empty 200 body gives an empty object", new Response("", { status: 200 }), { ok: {} }],
    ["a failure body that is not JSON", new Response("Bad gateway", { status: 502 }), { status: 502, detail: {}, message: "{}" }],
    ["a text detail", json(404, { detail: "Not found" }), { status: 404, detail: "Not found", message: "Not found" }],
    [
      "a validation list is kept as the detail",
      json(422, { detail: [{ msg: "too short", loc: ["body", "name"] }] }),
      { status: 422, detail: [{ msg: "too short", loc: ["body", "name"] }], message: '[{"msg":"too short","loc":["body","name"]}]' },
    ],
    [
      "a code object",
      json(409, { detail: { error: "limit_reached", limit: 3 } }),
      { status: 409, detail: { error: "limit_reached", limit: 3 }, message: '{"error":"limit_reached","limit":3}' },
    ],
    ["a body without detail becomes the detail", json(500, { oops: 1 }), { status: 500, detail: { oops: 1 }, message: '{"oops":1}' }],
  ])("%s", async (_, response, expected) => {
    serve(() => response);
    const outcome = await client.apiRequest("/api/v1/x", { method: "DELETE" }).then(
      (ok) => ({ ok }),
      (e: unknown) => e,
    );
    if ("ok" in expected) {
      expect(outcome).toEqual(expected);
    } else {
      expect(outcome).toBeInstanceOf(ApiError);
      expect(outcome).toMatchObject(expected);
    }
  });

  it.each([
    ["no answer at all", () => Promise.reject(new TypeError("Failed to fetch"))],
    ["a connection dropped in the middle of the body", () => new Response(new ReadableStream({ pull: (c) => c.error(new TypeError("network error")) }), { status: 200 })],
  ])("says the service cannot be reached after %s, with no retry", async (_, reply) => {
    await signedIn();
    serve(reply);
    const failure = await client.apiRequest("/api/v1/x").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe("Cannot reach the trading service. Check your connection and try again.");
    expect((failure as Error).cause).toBeInstanceOf(TypeError);
    expect(calls).toHaveLength(1);
    expect(sessionStorage.getItem("corv_rt")).toBe("r1");
  });

  it("says the same when a sign-in cannot reach the service", async () => {
    serve(() => Promise.reject(new TypeError("Load failed")));
    await expect(client.signIn("a@b.c", "pw")).rejects.toThrow(
      "Cannot reach the trading service. Check your connection and try again.",
    );
  });
});
