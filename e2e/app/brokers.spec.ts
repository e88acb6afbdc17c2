import { expect, test, type APIRequestContext, type Page } from "@playwright/test";
import { join } from "node:path";
import {
  accessToken,
  confirmItsYou,
  createAccount,
  navButton,
  PRO_ACCOUNT,
  signInThroughPage,
  type Account,
} from "./support/auth";
import { expectAccessible } from "./support/axe";
import { serviceGet, serviceUrl } from "./support/service";

// Screenshots for a person to look at, only when asked:
//   SELMORA_BROKER_SHOTS=/tmp/shots scripts/test-e2e build app/brokers.spec.ts
const shots = process.env.SELMORA_BROKER_SHOTS;

/** axe in the dark and the light theme, with screenshots at both sizes when asked for. */
async function accessibleInBothThemes(page: Page, where: string, shotName: string) {
  for (const theme of ["dark", "light"]) {
    await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
    await expectAccessible(page, `${where}, ${theme}`);
    if (shots)
      for (const [width, height] of [
        [900, 600],
        [1920, 1080],
      ] as const) {
        await page.setViewportSize({ width, height });
        await page.screenshot({ path: join(shots, `${shotName}-${theme}-${String(width)}.png`), fullPage: true });
      }
  }
}

async function setPlan(request: APIRequestContext, account: Account, plan: string) {
  const token = await accessToken(request, account);
  const answer = await request.post(`${serviceUrl()}/api/v1/dev/plan`, {
    data: { plan },
    headers: { Authorization: `Bearer ${token}` },
  });
  expect(answer.ok(), await answer.text()).toBe(true);
}

/** Sends a call as the account, failing the test unless it is 2xx; answers the JSON. */
async function callAs<T>(request: APIRequestContext, token: string, method: "POST" | "DELETE", path: string, data?: unknown) {
  const answer = await request.fetch(`${serviceUrl()}${path}`, { method, data, headers: { Authorization: `Bearer ${token}` } });
  expect(answer.ok(), `${method} ${path}: HTTP ${answer.status()} ${await answer.text()}`).toBe(true);
  return (await answer.json()) as T;
}

/** Starts a strategy on a connection with the first kind whose backtest passes, as a user trying the kinds would. */
async function startStrategyOn(request: APIRequestContext, token: string, connectionId: unknown, name: string) {
  const { kinds } = await serviceGet<{ kinds: Record<string, unknown> }>(request, token, "/api/v1/strategies/kinds");
  for (const kind of Object.keys(kinds)) {
    const draft = { name, kind, symbols: ["AAPL", "MSFT", "NVDA", "JPM", "COST"], allocation_pct: 20, connection_id: connectionId };
    const { id } = await callAs<{ id: string | number }>(request, token, "POST", "/api/v1/strategies", draft);
    const { gate } = await callAs<{ gate: { passed: boolean } }>(request, token, "POST", `/api/v1/strategies/${String(id)}/backtest`);
    if (gate.passed) {
      await callAs(request, token, "POST", `/api/v1/strategies/${String(id)}/activate`, {});
      return;
    }
    await request.delete(`${serviceUrl()}/api/v1/strategies/${String(id)}`, { headers: { Authorization: `Bearer ${token}` } });
  }
  throw new Error("no strategy kind passed its backtest");
}

async function connect(page: Page, account: Account | null, type: string, label: string) {
  await page.getByRole("button", { name: "Connect Alpaca" }).click();
  const dialog = page.getByRole("dialog", { name: "Connect Alpaca" });
  await expect(dialog).toBeVisible();
  await dialog.getByLabel("Account type").selectOption({ label: type });
  await dialog.getByLabel("Label").fill(label);
  await dialog.getByLabel("API key id").fill("PKE2ETESTKEY0001");
  await dialog.getByLabel("API secret").fill("e2e-secret-never-shown-again");
  await dialog.getByRole("button", { name: "Connect", exact: true }).click();
  if (account) await confirmItsYou(page, account);
  await expect(dialog).toHaveCount(0);
  await expect(page.getByRole("alert")).toHaveText("Connected. Your keys are encrypted on the server.");
}

test("connect a practice and a live account, authorize within caps, stop it, disconnect", async ({ page, request }) => {
  test.setTimeout(90_000);
  const account = await createAccount(request, { tag: "brokers" });
  await setPlan(request, account, "pro");
  await page.goto("/");
  await signInThroughPage(page, account);
  await navButton(page, "Brokers").click();
  await expect(page.getByText("Nothing connected yet. Pick a broker below.")).toBeVisible();

  // Escape closes the connect dialog without a trace.
  await page.getByRole("button", { name: "Connect Alpaca" }).click();
  await expect(page.getByRole("dialog", { name: "Connect Alpaca" })).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(page.getByRole("dialog", { name: "Connect Alpaca" })).toHaveCount(0);

  await connect(page, account, "Practice account (fake money)", "Paper desk");
  await connect(page, null, "Real account, the bot may trade", "Live desk");
  const live = page.getByRole("article", { name: "Live desk" });
  await expect(live.getByText("real money")).toBeVisible();

  await live.getByRole("button", { name: "Let the bot trade" }).click();
  const authorize = page.getByRole("dialog", { name: "Authorize the bot" });
  await expect(authorize.getByLabel("Max per order ($)")).toHaveValue("1000");
  const go = authorize.getByRole("button", { name: "Authorize" });
  await authorize.getByLabel(/to confirm/).fill("authorize live desk");
  await expect(go).toBeDisabled();
  await authorize.getByLabel(/to confirm/).fill("  AUTHORIZE Live desk ");
  await expect(go).toBeEnabled();
  await authorize.getByLabel("Max per order ($)").fill("500");
  await go.click();
  await expect(authorize).toHaveCount(0);
  await expect(page.getByRole("alert")).toHaveText(
    "The bot may now trade on this broker, within your caps. You can stop it any time.",
  );
  await expect(live.getByText(/^cooling-off: bot starts \d\d:\d\d/)).toBeVisible();
  await expect(live.getByText("Caps: up to $500.00 per order and $5,000.00 per day.")).toBeVisible();
  const token = await accessToken(request, account);
  const connections = await serviceGet<{ label: string; trading_pending: boolean }[]>(request, token, "/api/v1/brokerages");
  expect(connections.find((c) => c.label === "Live desk")?.trading_pending).toBe(true);
  expect(JSON.stringify(connections)).not.toContain("e2e-secret");

  await accessibleInBothThemes(page, "brokers", "brokers");
  await page.setViewportSize({ width: 1280, height: 800 });

  await live.getByRole("button", { name: "Stop the bot trading" }).click();
  await expect(page.getByRole("alert")).toHaveText("The bot can no longer trade on this broker. Open positions were not sold.");
  await expect(live.getByRole("button", { name: "Let the bot trade" })).toBeVisible();

  await live.getByRole("button", { name: "Disconnect" }).click();
  const ask = page.getByRole("dialog", { name: "Disconnect" });
  await expect(ask).toContainText("Disconnect Live desk? Its stored keys are wiped and its bots are paused.");
  await ask.getByRole("button", { name: "No" }).click();
  await expect(live).toBeVisible();
  await live.getByRole("button", { name: "Disconnect" }).click();
  await ask.getByRole("button", { name: "Yes" }).click();
  await expect(live).toHaveCount(0);

  // A strategy running on the practice desk pauses when the desk goes, and the decision log says why.
  const paper = page.getByRole("article", { name: "Paper desk" });
  await paper.getByRole("button", { name: "Let the bot trade" }).click();
  await authorize.getByLabel(/to confirm/).fill("AUTHORIZE Paper desk");
  await authorize.getByRole("button", { name: "Authorize" }).click();
  await expect(authorize).toHaveCount(0);
  await expect(paper.getByText("bot may trade")).toBeVisible();
  const desk = (await serviceGet<{ id: unknown; label: string }[]>(request, token, "/api/v1/brokerages")).find(
    (c) => c.label === "Paper desk",
  );
  await startStrategyOn(request, token, desk?.id, "Desk runner");
  await paper.getByRole("button", { name: "Disconnect" }).click();
  await ask.getByRole("button", { name: "Yes" }).click();
  await expect(paper).toHaveCount(0);

  await navButton(page, "My bot").click();
  const runner = page.getByRole("article", { name: "Desk runner" });
  await expect(runner.getByText("paused", { exact: true })).toBeVisible();
  await page.getByRole("tab", { name: "Decision log" }).click();
  await page.getByLabel("Only entries, exits and skips").uncheck();
  const why = page.getByRole("row").filter({ hasText: 'Paused "Desk runner"' });
  await expect(why.getByRole("cell")).toHaveText([
    /./,
    "",
    "stop",
    'Paused "Desk runner": its broker connection "Paper desk" was disconnected, so the bot has nowhere to trade. ' +
      "Positions held there were not sold.",
    "n/a",
    "none",
    "paper",
  ]);
});

for (const plan of ["free", "max"] as const) {
  test(`holdings for a ${plan} account`, async ({ page, request }) => {
    test.setTimeout(60_000);
    const account = await createAccount(request, { tag: `holdings-${plan}` });
    await setPlan(request, account, plan);
    await page.goto("/");
    await signInThroughPage(page, account);
    await navButton(page, "Holdings").click();
    await expect(page.getByText("No broker connected yet. Connect one under Brokers and the bot can trade it.")).toBeVisible();
    if (plan === "free") await expect(page.getByText(/Portfolio risk analytics is part of/)).toBeVisible();
    else await expect(page.getByText("Nothing is held right now, so there is no risk to measure.")).toBeVisible();
    await page.getByText("Old practice account history (fake money)").click();
    await expect(page.getByText("No open practice positions.")).toBeVisible();
    for (const theme of ["dark", "light"]) {
      await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
      await expectAccessible(page, `holdings ${plan}, ${theme}`);
    }
  });
}

test("holdings and home for the seeded pro account", async ({ page }) => {
  test.setTimeout(60_000);
  let requests = 0;
  let slowest = { url: "", ms: 0 };
  page.on("request", (r) => {
    if (r.url().startsWith(serviceUrl())) requests += 1;
  });
  page.on("requestfinished", (r) => {
    const ms = r.timing().responseEnd;
    if (r.url().startsWith(serviceUrl()) && ms > slowest.ms) slowest = { url: r.url(), ms };
  });
  await page.goto("/");
  await page.getByLabel("Email", { exact: true }).fill(PRO_ACCOUNT.email);
  await page.getByLabel("Password", { exact: true }).fill(PRO_ACCOUNT.password);
  requests = 0;
  const t0 = Date.now();
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(page.locator(".hello")).toHaveText(/^Good (morning|afternoon|evening), Pro\.$/);
  await expect(page.getByText(/\(practice\)$/)).toBeVisible();
  await expect(page.locator(".sig")).not.toHaveCount(0);
  await expect(page.getByText("Thinking...")).toHaveCount(0, { timeout: 20_000 });
  await expect(page.locator(".lead")).toBeVisible();
  const painted = Date.now() - t0;
  console.log(
    `home: sign-in to every panel painted ${String(painted)} ms, ${String(requests)} requests, slowest ${slowest.url.replace(serviceUrl(), "")} ${slowest.ms.toFixed(0)} ms`,
  );
  await accessibleInBothThemes(page, "home", "home");
  await page.setViewportSize({ width: 1280, height: 800 });
  await navButton(page, "Holdings").click();
  await expect(page.getByRole("cell", { name: "Alpaca practice" })).toBeVisible();
  await expect(page.getByText("Volatility (annual)")).toBeVisible();
  await accessibleInBothThemes(page, "holdings pro", "holdings");
});

test("home for a new account with nothing set up", async ({ page, request }) => {
  const account = await createAccount(request, { tag: "home-new" });
  await page.goto("/");
  await signInThroughPage(page, account);
  // The service's own practice account can trade, so it stands in for a broker until one is connected.
  await expect(page.getByText("Selmora practice account (practice)")).toBeVisible();
  await expect(page.getByText("$100,000").first()).toBeVisible();
  await expect(page.locator(".sig b")).toHaveText(["AAPL", "MSFT", "NVDA", "JPM"]);
  await expect(page.getByText("Thinking...")).toHaveCount(0, { timeout: 20_000 });
  await expectAccessible(page, "home, new account");
});
