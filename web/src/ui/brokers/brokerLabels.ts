// The tables the broker views word connections and catalog entries with.

const MODE_LABELS: Record<string, string> = {
  paper: "Practice account (fake money)",
  sandbox: "Practice account (fake money)",
  readonly: "Real account, view only",
  live: "Real account, the bot may trade",
};

/** The account mode of a provider id ("alpaca_paper" → its second piece) in words; other ids unchanged. */
export function accountModeLabel(provider: string): string {
  const mode = provider.split("_")[1];
  return mode !== undefined && Object.hasOwn(MODE_LABELS, mode) ? (MODE_LABELS[mode] ?? provider) : provider;
}

/** A provider id of a real-money account the bot may trade. */
export function isLiveProvider(provider: string): boolean {
  return provider.endsWith("_live");
}

/** The chip of a catalog status and whether the card is offered for connecting. */
export function catalogStatus(status: string): { chip: string; cls: string; supported: boolean } {
  switch (status) {
    case "supported":
      return { chip: "supported", cls: "chip ok", supported: true };
    case "planned":
      return { chip: "planned", cls: "chip", supported: false };
    case "not_in_scope":
      return { chip: "out of scope", cls: "chip", supported: false };
    default:
      return { chip: "not possible", cls: "chip", supported: false };
  }
}

export interface CredentialField {
  key: string;
  label: string;
  /** Typed as a password. */
  hidden: boolean;
}

const CREDENTIAL_FIELDS: Record<string, CredentialField[]> = {
  alpaca: [
    { key: "key_id", label: "API key id", hidden: false },
    { key: "secret", label: "API secret", hidden: true },
  ],
  tradier: [
    { key: "token", label: "Access token", hidden: true },
    { key: "account_id", label: "Account id", hidden: false },
  ],
  public: [{ key: "secret", label: "API secret key", hidden: true }],
  tastytrade: [
    { key: "client_secret", label: "OAuth client secret", hidden: true },
    { key: "refresh_token", label: "Refresh token (personal grant)", hidden: true },
  ],
};

/** The credential inputs of a broker id, in order; none for a broker outside the table. */
export function brokerCredentialFields(broker: string): CredentialField[] {
  return Object.hasOwn(CREDENTIAL_FIELDS, broker) ? (CREDENTIAL_FIELDS[broker] ?? []) : [];
}
