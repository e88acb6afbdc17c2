// The page arrives in pieces: the sign-in screen runs on the entry script alone, each view
// area's script is fetched the first time one of its views opens, and every piece is an
// embedded document the policy admits by its hash.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, test, type Page } from "@playwright/test";
import { OPERATOR_ACCOUNT, mainNavigation, navButton, signInThroughPage } from "./support/auth";

const dist = join(process.env.SELMORA_BUILD_DIR ?? "build", "web-dist");
const scripts = readdirSync(join(dist, "assets"))
  .filter((name) => name.endsWith(".js"))
  .map((name) => `/assets/${name}`)
  .sort();
const indexHtml = readFileSync(join(dist, "index.html"), "utf8");
const entry = /<script\b[^>]*\btype="module"[^>]*\bsrc="([^"]+)"/.exec(indexHtml)?.[1];
// What the entry imports statically (the bundler may give the JSX runtime a file of its own):
// index.html preloads it, and the signed-out screen needs it as much as the entry.
const preloaded = [...indexHtml.matchAll(/<link\b[^>]*\brel="modulepreload"[^>]*\bhref="([^"]+)"/g)].map((m) => m[1]!);

/** Every script the page asks the app origin for, in order, and every uncaught error and policy refusal. */
async function watch(page: Page) {
  const fetched: string[] = [];
  page.on("request", (request) => {
    const path = new URL(request.url()).pathname;
    if (path.startsWith("/assets/") && path.endsWith(".js")) fetched.push(path);
  });
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (/^(violation |Refused )/.test(message.text())) problems.push(message.text());
  });
  await page.addInitScript(() =>
    document.addEventListener("securitypolicyviolation", (e) => console.error(`violation ${e.effectiveDirective} ${e.blockedURI}`)),
  );
  return { fetched, problems };
}

test("sign-in needs only the entry script; opening every tab fetches each chunk once, all admitted by hash", async ({
  page,
  request,
}) => {
  test.setTimeout(180_000); // every tab of the operator's navigation, one after another
  expect(entry, "index.html loads a module script").toBeTruthy();
  expect(scripts.length, "the build splits the page").toBeGreaterThan(5);
  const { fetched, problems } = await watch(page);

  await page.goto("/");
  await expect(page.getByRole("button", { name: "Sign in", exact: true })).toBeVisible();
  expect([...fetched].sort()).toEqual([entry!, ...preloaded].sort());

  await signInThroughPage(page, OPERATOR_ACCOUNT);
  const tabs = await mainNavigation(page).getByRole("button").allTextContents();
  for (const tab of tabs.map((t) => t.trim())) {
    await navButton(page, tab).click();
    await expect(navButton(page, tab)).toHaveAttribute("aria-current", "page");
    if (tab !== "Home") await expect(page.getByRole("heading", { level: 1 })).toHaveText(tab);
    await expect(page.locator(".fade [role=status]").filter({ hasText: /^Loading .*\.\.\.$/ })).toHaveCount(0);
    await expect(page.getByText(/could not be loaded/)).toHaveCount(0);
  }
  expect([...fetched].sort(), "every chunk, each fetched once").toEqual(scripts);
  expect(problems).toEqual([]);

  const policy = (await request.get("/index.html")).headers()["content-security-policy"] ?? "";
  const scriptSources = /(?:^|;\s*)script-src ([^;]*)/.exec(policy)?.[1]?.split(" ") ?? [];
  for (const path of scripts) {
    const hash = `'sha256-${createHash("sha256").update(readFileSync(join(dist, path))).digest("base64")}'`;
    expect(scriptSources, `${path} is admitted by its hash`).toContain(hash);
  }
});

test("a view whose chunk fails to load says so with Retry; Retry opens it, and the frame carries on meanwhile", async ({ page }) => {
  const admin = scripts.find((path) => /^\/assets\/admin-[\w-]+\.js$/.test(path));
  expect(admin, "the Admin view has its own chunk").toBeTruthy();
  await page.goto("/");
  await signInThroughPage(page, OPERATOR_ACCOUNT);
  let refusing = true;
  await page.route(`**${admin}`, (route) => (refusing ? route.abort("connectionreset") : route.continue()));

  await navButton(page, "Admin").click();
  await expect(page.getByRole("alert")).toHaveText("Admin could not be loaded.");
  await navButton(page, "Market").click();
  await expect(page.getByRole("heading", { level: 1 })).toHaveText("Market");

  await navButton(page, "Admin").click();
  await expect(page.getByRole("alert")).toHaveText("Admin could not be loaded.");
  refusing = false;
  await page.getByRole("button", { name: "Retry" }).click();
  await expect(page.getByText("could not be loaded")).toHaveCount(0);
  await expect(page.locator(".fade > :not([role=status])").first()).toBeVisible();
  await expect(page.getByRole("heading", { level: 1 })).toHaveText("Admin");
});
