export type AccountRoute = "verify" | "forgot" | "reset";

export interface AccountLink {
  route: AccountRoute;
  /** Empty when the fragment carries no token. */
  token: string;
}

// Anchored at the start only: anything after the route word or the token is ignored.
const FRAGMENT = /^#\/(verify|forgot|reset)(?:\?token=([A-Za-z0-9_-]+))?/;

/** Reads an account link ("#/verify?token=…", "#/forgot", "#/reset?token=…") from an address fragment. */
export function parseAccountLink(hash: string): AccountLink | null {
  const match = FRAGMENT.exec(hash);
  if (!match) return null;
  return { route: match[1] as AccountRoute, token: match[2] ?? "" };
}
