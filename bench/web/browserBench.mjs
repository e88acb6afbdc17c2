// What the browser benchmarks share: the addresses their shell script serves, Chromium started
// the same way, a signed-in page, and the service's own token for the reference calls.
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(join(here, "../../web/package.json"))("playwright-core");
export const content = process.env.SELMORA_CONTENT_URL;
export const service = process.env.SELMORA_SERVICE_URL;
export const repeats = Number(process.argv[2] ?? 7);

/** The published development default of a seeded account ("operator": Ultra, "pro"). */
export function demoAccount(kind) {
  const prefix = `SELMORA_DEMO_${kind.toUpperCase()}_`;
  return {
    email: process.env[`${prefix}EMAIL`] || `${kind}@demo.selmora.test`,
    password: process.env[`${prefix}PASSWORD`] || `${kind}-demo-password`,
  };
}

/** An access token of the account, for calls sent straight to the service. */
export async function serviceToken(account) {
  const login = await fetch(`${service}/api/v1/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ ...account, totp_code: null, device_id: null, device_label: "bench" }),
  });
  if (!login.ok) throw new Error(`sign-in: HTTP ${login.status}`);
  return (await login.json()).access_token;
}

export function launchChromium() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

/** Keeps, per canvas, when it last drew a line (`window.__strokedAt`). */
export function watchStrokes(page) {
  return page.addInitScript(() => {
    window.__strokedAt = new WeakMap();
    const stroke = CanvasRenderingContext2D.prototype.stroke;
    CanvasRenderingContext2D.prototype.stroke = function (...args) {
      window.__strokedAt.set(this.canvas, performance.now());
      return stroke.apply(this, args);
    };
  });
}

/** Opens the page and signs in through its form. */
export async function signInPage(page, account) {
  await page.goto(content);
  await page.getByLabel("Email", { exact: true }).fill(account.email);
  await page.getByLabel("Password", { exact: true }).fill(account.password);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
}
