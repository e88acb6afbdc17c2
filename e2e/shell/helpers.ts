import type { Page } from "@playwright/test";

declare global {
  interface Window {
    __violations?: string[];
  }
}

/** The seven HTML documents the window can show, with their titles. */
export const htmlDocuments = [
  { path: "/index.html", title: "Selmora Trading Bot" },
  { path: "/setup.html", title: "Selmora Free Setup" },
  { path: "/api-keys.html", title: "Selmora API Keys" },
  { path: "/billing-done.html", title: "Selmora Trading Bot - payment" },
  { path: "/legal/terms.html", title: "Terms of Use" },
  { path: "/legal/risk.html", title: "Risk Disclosure" },
  { path: "/legal/privacy.html", title: "Privacy" },
] as const;

/** The pages whose only style element carries a per-request nonce. */
export const selfStyledPages = ["/setup.html", "/api-keys.html", "/billing-done.html"] as const;

export const contentOrigin = (): string => {
  const url = process.env.SELMORA_CONTENT_URL;
  if (!url) throw new Error("SELMORA_CONTENT_URL is not set; run the browser tests through scripts/test-e2e");
  return new URL(url).origin;
};

/** Splits a Content-Security-Policy header into directive name → sources. */
export function parsePolicy(header: string | undefined): Map<string, string[]> {
  const directives = new Map<string, string[]>();
  for (const part of (header ?? "").split(";")) {
    const [name, ...sources] = part.trim().split(/\s+/);
    if (name) directives.set(name.toLowerCase(), sources);
  }
  return directives;
}

export function nonceSources(header: string | undefined, directive: string): string[] {
  return (parsePolicy(header).get(directive) ?? [])
    .filter((s) => s.startsWith("'nonce-") && s.endsWith("'"))
    .map((s) => s.slice("'nonce-".length, -1));
}

/** The nonce attribute values in a served document, as written by the server. */
export function styleNoncesInBody(body: string): string[] {
  return [...body.matchAll(/<style\b[^>]*\bnonce="([^"]*)"/g)].map((m) => m[1] ?? "");
}

/**
 * Records, from before the first byte is parsed, every policy violation, console error,
 * uncaught exception and request of the page.
 */
export async function watchPage(page: Page) {
  await page.addInitScript(() => {
    const seen: string[] = [];
    window.__violations = seen;
    document.addEventListener("securitypolicyviolation", (e) => {
      seen.push(`${e.effectiveDirective} blocked ${e.blockedURI || "inline"} at ${e.sourceFile}:${e.lineNumber}`);
    });
  });
  const consoleErrors: string[] = [];
  const requests: string[] = [];
  const service = process.env.SELMORA_SERVICE_URL ? new URL(process.env.SELMORA_SERVICE_URL).origin : undefined;
  page.on("console", (m) => {
    if (m.type() !== "error") return;
    // Whether the service is up, or refuses an anonymous call, is the page's business, not the
    // content's: the browser reports such answers as failed resource loads from the service origin.
    const from = m.location().url;
    if (service && from.startsWith(service) && m.text().startsWith("Failed to load resource")) return;
    consoleErrors.push(m.text());
  });
  page.on("pageerror", (e) => consoleErrors.push(`uncaught: ${e.message}`));
  page.on("request", (r) => requests.push(r.url()));
  return {
    consoleErrors,
    requests,
    /** Violations are reported asynchronously: let queued tasks and a frame pass first. */
    async violations(): Promise<string[]> {
      return page.evaluate(
        () =>
          new Promise<string[]>((resolve) =>
            requestAnimationFrame(() => setTimeout(() => resolve([...(window.__violations ?? [])]), 0)),
          ),
      );
    },
  };
}
