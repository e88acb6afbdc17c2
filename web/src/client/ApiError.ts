/**
 * The failure of a service call.
 *
 * `detail` is the answer's `detail` member when it has one, otherwise the whole
 * decoded answer (an empty object when the body was not JSON). It comes in three
 * shapes: a text, an object with an `error` code and extra members, or a list of
 * validation items each with a `msg`. `errorMessage` turns it into a sentence.
 *
 * The message is `detail` itself when it is text, otherwise `detail` as compact JSON.
 */
export class ApiError extends Error {
  /** HTTP status of the answer. */
  readonly status: number;
  /** The service's `detail`, kept exactly as decoded. */
  readonly detail: unknown;

  constructor(status: number, detail: unknown) {
    super(typeof detail === "string" ? detail : compactJson(detail));
    this.name = "ApiError";
    this.status = status;
    this.detail = detail;
  }
}

function compactJson(value: unknown): string {
  try {
    // JSON.stringify answers undefined for undefined and functions; keep the message a text.
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/** What a view says when the service could not be reached at all. */
export const SERVICE_UNREACHABLE = "Cannot reach the trading service. Check your connection and try again.";

/**
 * The service could not be reached: no answer at all (refused, dropped, blocked, offline).
 * The transport's own error, which says nothing useful to a user, is kept as the `cause`.
 */
export class ServiceUnreachable extends Error {
  constructor(cause: unknown) {
    super(SERVICE_UNREACHABLE, { cause });
    this.name = "ServiceUnreachable";
  }
}
