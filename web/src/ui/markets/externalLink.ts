// Story and item addresses come from outside sources: only web addresses are followed.

/** The address when its scheme is http: or https:, otherwise undefined. */
export function safeWebLink(address: string | null | undefined): string | undefined {
  if (!address) return undefined;
  try {
    const url = new URL(address);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : undefined;
  } catch {
    return undefined;
  }
}

/** Opens in a new browser window with neither the opener nor a referrer. */
export const EXTERNAL_LINK = { target: "_blank", rel: "noopener noreferrer", referrerpolicy: "no-referrer" } as const;
