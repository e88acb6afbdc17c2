/** The service's switch for Google sign-in, GET /api/v1/auth/google/config. */
export interface GoogleConfig {
  enabled: boolean;
  client_id: string | null;
}

/** The answer of the account-link calls; `detail`, when present, is the sentence to show. */
export interface AccountNotice {
  detail?: string;
}

/** The body of POST /api/v1/auth/register. */
export interface Registration {
  email: string;
  password: string;
  /** The version of the terms the new account accepted. */
  accepted_terms: string;
}

/** One mail in a development service's outbox, GET /api/v1/dev/outbox. */
export interface OutboxMail {
  to?: string;
  template: string;
  payload?: { token?: string; [field: string]: unknown };
}
