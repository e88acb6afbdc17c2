// The one road between the page and the service: every request is built here,
// the session lives here, and every failure leaves here as an ApiError (or as
// ServiceUnreachable when the service could not be reached at all).

import { ApiError, ServiceUnreachable } from "./ApiError";

/** The service's origin, fixed at build time (no trailing slash). */
export const SERVICE_URL: string = __SELMORA_SERVICE_URL__.replace(/\/+$/, "");

const REFRESH_TOKEN_KEY = "corv_rt";
const DEVICE_KEY = "corv_device";
const DEVICE_LABEL = "Selmora desktop";

/**
 * The signed-in session as the sign-in and refresh calls return it. Only the three
 * named fields are read; the rest of the document is kept as it came.
 */
export type Session = {
  access_token: string;
  refresh_token: string;
  device_id: string;
  [field: string]: unknown;
};

/** A short-lived re-confirmation token; `exp` is a local clock time in milliseconds. */
export type StepUpToken = { token: string; exp: number };

export type HttpMethod = "GET" | "POST" | "PUT" | "DELETE";

export type RequestOptions = {
  /** Defaults to GET. */
  method?: HttpMethod;
  /**
   * The JSON body. A string is sent as it stands (it is taken to be JSON text already);
   * any other value is written with `JSON.stringify`.
   */
  body?: unknown;
  /** Extra headers; they override the content type and the human-check token, never the session's. */
  headers?: Record<string, string>;
};

/**
 * Shows the step-up confirmation and settles when it is over: resolves once the user
 * has confirmed (after `requestStepUp` succeeded, so the new token is held), rejects
 * with an `Error` whose message is "Cancelled" when the user gives up.
 *
 * The client never calls it twice at once: every request that meets `step_up_required`
 * while a confirmation is pending waits on that same confirmation, and each one retries
 * once when it resolves or fails with its error when it rejects. The handler therefore
 * only ever has one caller to answer, and it must always settle.
 */
export type StepUpHandler = () => Promise<void>;

let session: Session | null = null;
let stepUpToken: StepUpToken | null = null;
let humanCheckToken = "";
let stepUpHandler: StepUpHandler | null = null;

// Refresh tokens may be rotated by the service, so calls that meet 401 together must
// share one refresh: a second refresh would present a spent token and sign the user out.
let refreshInFlight: Promise<boolean> | null = null;
// Likewise every call that meets step_up_required while the dialog is open waits on it.
let stepUpInFlight: Promise<void> | null = null;
// Bumped by sign-out and sign-in, so a refresh that was already on the wire cannot
// bring back (or overwrite) a session the user has since left or replaced.
let sessionEpoch = 0;

// ---------------------------------------------------------------------------
// Storage: either store may be unavailable; the session then lasts for this page only.

function readStore(store: () => Storage, key: string): string | null {
  try {
    return store().getItem(key);
  } catch {
    return null;
  }
}

function writeStore(store: () => Storage, key: string, value: string | null): void {
  try {
    if (value === null) store().removeItem(key);
    else store().setItem(key, value);
  } catch {
    // Storage refused (quota, privacy mode): the in-memory session still works.
  }
}

const perWindow = () => window.sessionStorage;
const persistent = () => window.localStorage;

function storeSession(next: Session): void {
  session = next;
  if (typeof next.refresh_token === "string" && next.refresh_token !== "") {
    writeStore(perWindow, REFRESH_TOKEN_KEY, next.refresh_token);
  }
  if (typeof next.device_id === "string" && next.device_id !== "") {
    writeStore(persistent, DEVICE_KEY, next.device_id);
  }
}

function forgetSession(): void {
  session = null;
  writeStore(perWindow, REFRESH_TOKEN_KEY, null);
}

// ---------------------------------------------------------------------------
// Requests

/**
 * Sends one request to the service, with no retry, and returns the raw answer.
 *
 * Headers from lowest to highest precedence: `Content-Type: application/json`; when
 * not authenticated, `X-Turnstile-Token` if a human-check token is held; the caller's
 * `headers`; when authenticated, `Authorization: Bearer …` if signed in and `X-Step-Up`
 * while a step-up token is unexpired. A transport failure rejects with `ServiceUnreachable`.
 */
export function rawRequest(
  path: string,
  options: RequestOptions = {},
  authenticated = true,
): Promise<Response> {
  const headers = new Headers();
  headers.set("Content-Type", "application/json");
  if (!authenticated && humanCheckToken !== "") headers.set("X-Turnstile-Token", humanCheckToken);
  for (const [name, value] of Object.entries(options.headers ?? {})) headers.set(name, value);
  if (authenticated) {
    if (typeof session?.access_token === "string") headers.set("Authorization", `Bearer ${session.access_token}`);
    if (stepUpToken && stepUpToken.exp > Date.now()) headers.set("X-Step-Up", stepUpToken.token);
  }
  const init: RequestInit = { method: options.method ?? "GET", headers };
  if (options.body !== undefined) {
    init.body = typeof options.body === "string" ? options.body : JSON.stringify(options.body);
  }
  return fetch(SERVICE_URL + path, init).catch((failure: unknown) => {
    throw new ServiceUnreachable(failure);
  });
}

type Answer = { status: number; body: unknown };

async function readAnswer(response: Response): Promise<Answer> {
  if (response.status === 204) return { status: 204, body: undefined };
  // The connection may also drop while the body is on its way.
  const text = await response.text().catch((failure: unknown) => {
    throw new ServiceUnreachable(failure);
  });
  let body: unknown = {};
  if (text.trim() !== "") {
    try {
      body = JSON.parse(text);
    } catch {
      body = {};
    }
  }
  return { status: response.status, body };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The 2xx document, nothing for 204, or an ApiError carrying the detail. */
function settle<T>(answer: Answer): T {
  if (answer.status === 204) return undefined as T;
  if (answer.status < 200 || answer.status > 299) {
    const body = answer.body;
    const detail = isRecord(body) && "detail" in body ? body.detail : body;
    throw new ApiError(answer.status, detail);
  }
  return answer.body as T;
}

function needsStepUp(answer: Answer): boolean {
  if (answer.status !== 403 || !isRecord(answer.body)) return false;
  const detail = answer.body.detail;
  return isRecord(detail) && detail.error === "step_up_required";
}

function awaitStepUp(handler: StepUpHandler): Promise<void> {
  if (!stepUpInFlight) {
    const pending = Promise.resolve()
      .then(handler)
      .finally(() => {
        if (stepUpInFlight === pending) stepUpInFlight = null;
      });
    stepUpInFlight = pending;
  }
  return stepUpInFlight;
}

async function send(path: string, options: RequestOptions, allowStepUp: boolean): Promise<Answer> {
  let answer = await readAnswer(await rawRequest(path, options, true));
  if (answer.status === 401 && (await refreshSession())) {
    answer = await readAnswer(await rawRequest(path, options, true));
  }
  const handler = stepUpHandler;
  if (allowStepUp && handler && needsStepUp(answer)) {
    await awaitStepUp(handler);
    answer = await readAnswer(await rawRequest(path, options, true));
  }
  return answer;
}

/**
 * The authenticated call every view uses. On 401 the session is refreshed once and
 * the request repeated; on 403 `step_up_required` the step-up handler is asked and
 * the request repeated once after confirmation. Resolves with the decoded JSON
 * document (an empty object for a body that is not JSON), or `undefined` for 204;
 * rejects with `ApiError` for any other status, with "Cancelled" when the user
 * declined the step-up, or with `ServiceUnreachable` when the service could not be reached.
 */
export async function apiRequest<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  return settle<T>(await send(path, options, true));
}

/**
 * POST without session or step-up token (the account-link pages). Carries the
 * human-check token if one is held. Decoded like `apiRequest`, with no retry.
 */
export async function publicRequest<T = unknown>(path: string, body: unknown): Promise<T> {
  return settle<T>(await readAnswer(await rawRequest(path, { method: "POST", body }, false)));
}

// ---------------------------------------------------------------------------
// Session operations

async function startSession(path: string, body: Record<string, unknown>): Promise<Session> {
  const epoch = ++sessionEpoch;
  refreshInFlight = null;
  const next = settle<Session>(await readAnswer(await rawRequest(path, { method: "POST", body }, false)));
  if (epoch === sessionEpoch) storeSession(next);
  return next;
}

/**
 * Signs in with e-mail and password (and the authenticator code when the account
 * asks for one). Resolves with the new session; rejects with `ApiError` — a `detail`
 * whose `error` is `mfa_required` means the code is needed.
 */
export function signIn(email: string, password: string, code = ""): Promise<Session> {
  return startSession("/api/v1/auth/login", {
    email,
    password,
    totp_code: code === "" ? null : code,
    device_id: readStore(persistent, DEVICE_KEY),
    device_label: DEVICE_LABEL,
  });
}

/** Signs in with a Google identity token; outcomes as for `signIn`. */
export function signInWithGoogle(credential: string, code = ""): Promise<Session> {
  return startSession("/api/v1/auth/google", {
    credential,
    totp_code: code === "" ? null : code,
    device_id: readStore(persistent, DEVICE_KEY),
    device_label: DEVICE_LABEL,
  });
}

async function runRefresh(): Promise<boolean> {
  const refreshToken = session?.refresh_token || readStore(perWindow, REFRESH_TOKEN_KEY);
  if (!refreshToken) return false;
  const epoch = sessionEpoch;
  let next: Session | null = null;
  try {
    const response = await rawRequest(
      "/api/v1/auth/refresh",
      { method: "POST", body: { refresh_token: refreshToken } },
      false,
    );
    const answer = await readAnswer(response);
    if (answer.status >= 200 && answer.status <= 299 && isRecord(answer.body)) next = answer.body as Session;
  } catch {
    // Unreachable service: the refresh failed like any refusal.
  }
  // Signed out or signed in afresh meanwhile: that newer state stands.
  if (epoch !== sessionEpoch) return false;
  if (!next) {
    forgetSession();
    return false;
  }
  storeSession(next);
  return true;
}

/**
 * Exchanges the held refresh token for a new session. Answers true on success; on
 * any failure forgets the session, removes the stored refresh token and answers false.
 * Concurrent callers share the one refresh in flight.
 */
export function refreshSession(): Promise<boolean> {
  if (!refreshInFlight) {
    const pending = runRefresh().finally(() => {
      if (refreshInFlight === pending) refreshInFlight = null;
    });
    refreshInFlight = pending;
  }
  return refreshInFlight;
}

/** At page start: refreshes from the stored refresh token if there is one; answers whether signed in. */
export function restoreSession(): Promise<boolean> {
  if (!readStore(perWindow, REFRESH_TOKEN_KEY)) return Promise.resolve(false);
  return refreshSession();
}

/**
 * Signs out locally at once and tells the service without waiting for its answer
 * (so it works offline too).
 */
export function signOut(): void {
  const refreshToken = session?.refresh_token || readStore(perWindow, REFRESH_TOKEN_KEY);
  sessionEpoch++;
  refreshInFlight = null;
  forgetSession();
  if (refreshToken) {
    rawRequest("/api/v1/auth/logout", { method: "POST", body: { refresh_token: refreshToken } }, false).catch(
      () => undefined,
    );
  }
}

/**
 * Obtains a step-up token with the password (or a fresh Google credential) and the
 * optional authenticator code; on success it is sent with every authenticated request
 * until 15 seconds before the service's expiry. Rejects with `ApiError` on refusal,
 * leaving any earlier token in place.
 */
export async function requestStepUp(password: string, code = "", googleCredential: string | null = null): Promise<StepUpToken> {
  const answer = await send(
    "/api/v1/auth/step-up",
    {
      method: "POST",
      body: { password, totp_code: code === "" ? null : code, google_credential: googleCredential || null },
    },
    false,
  );
  const document = settle<{ step_up_token?: unknown; expires_in?: unknown }>(answer);
  const token: StepUpToken = {
    token: String(document?.step_up_token ?? ""),
    exp: Date.now() + (Number(document?.expires_in) - 15) * 1000,
  };
  stepUpToken = token;
  return token;
}

/**
 * Registers the step-up confirmation (see `StepUpHandler`); a later registration
 * replaces it, and `null` removes it (step_up_required then fails as an ordinary ApiError).
 */
export function setStepUpHandler(handler: StepUpHandler | null): void {
  stepUpHandler = handler;
}

/** Holds the human-check token sent with unauthenticated requests (an empty text sends none). */
export function setHumanCheckToken(token: string): void {
  humanCheckToken = token;
}
