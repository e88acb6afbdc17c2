// My bot and Results against the demo service: a strategy from draft to running (with the
// override question and the permission switch), readiness, trade approvals with their
// reasons, the decision log, Results with its charts, and a free account.
import { expect, test, type APIRequestContext, type Page } from "@playwright/test";
import { join } from "node:path";
import {
  FREE_ACCOUNT,
  PRO_ACCOUNT,
  accessToken,
  confirmItsYou,
  createAccount,
  navButton,
  signInThroughPage,
  type Account,
} from "./support/auth";
import { expectAccessible } from "./support/axe";
import { pinClock, serviceGet, servicePost, serviceUrl, setTokenLifetimes } from "./support/service";

async function openMyBot(page: Page, account: Account) {
  await page.goto("/");
  await signInThroughPage(page, account);
  await navButton(page, "My bot").click();
  await expect(page.getByRole("tab", { name: "Autonomous strategies" })).toHaveAttribute("aria-selected", "true");
  await expect(page.getByRole("heading", { name: "New strategy" })).toBeVisible();
}

/** A refusal of Start the service gives only on a real-money connection, answered in its place. */
function refuseUnproven(page: Page) {
  return page.route(`${serviceUrl()}/api/v1/strategies/*/activate`, async (route) => {
    const request = route.request();
    if (request.method() !== "POST" || request.postDataJSON()?.accept_unproven === true) return route.continue();
    return route.fulfill({
      status: 409,
      contentType: "application/json",
      headers: { "Access-Control-Allow-Origin": "*" },
      body: JSON.stringify({
        detail: { error: "not_ready_for_live", can_override: true, failed: ["Practice track record: 0 of 20 sessions"] },
      }),
    });
  });
}

/** Whether the service offers a call at all: it answers an unsigned request 401, an unknown one 404. */
async function offers(request: APIRequestContext, method: "GET" | "POST", path: string): Promise<boolean> {
  const answer = await request.fetch(`${serviceUrl()}${path}`, { method });
  return answer.status() !== 404;
}

test.describe.configure({ mode: "serial" });

test("a draft created, evaluated now and deleted", async ({ page }) => {
  await openMyBot(page, PRO_ACCOUNT);
  await expect(page.locator(".alert.warn").first()).toContainText("backtest");
  const name = `Draft ${Date.now().toString(36)}`;
  await page.getByLabel("Name").fill(name);
  await page.getByLabel("Stocks to monitor (up to 30)").fill("aapl,, MSFT  JPM");
  await page.getByRole("button", { name: "Create draft" }).click();
  const card = page.getByRole("article", { name });
  await expect(card).toBeVisible();
  await expect(card).toContainText(/aapl, MSFT, JPM · 20% allocation · runs on practice account/i);
  await expect(page.getByLabel("Name")).toHaveValue("");
  await page.getByRole("button", { name: "Evaluate active strategies now" }).click();
  await expect(page.locator(".alert.ok")).toHaveText(/\S/);
  await card.getByRole("button", { name: "Delete" }).click();
  await expect(card).toHaveCount(0);
});

test("a strategy from draft to running: backtest, Start with the override, permission, readiness", async ({ page, request }) => {
  test.setTimeout(90_000);
  test.skip(!(await offers(request, "POST", "/api/v1/strategies/1/backtest")), "the service has no strategy backtest yet");
  await openMyBot(page, PRO_ACCOUNT);
  const name = `Flow ${Date.now().toString(36)}`;
  await page.getByLabel("Name").fill(name);
  await page.getByLabel("Stocks to monitor (up to 30)").fill("aapl,, MSFT  JPM");
  await page.getByLabel("Allocation (% of equity)").fill("10");
  await page.getByRole("button", { name: "Create draft" }).click();
  const card = page.getByRole("article", { name });
  await expect(card).toBeVisible();
  await expect(card).toContainText("No backtest for this version yet. Starting needs a fresh one.");
  await expect(card).toContainText("asks you first");

  await card.getByRole("button", { name: "Backtest (out of sample)" }).click();
  const gate = card.locator(".alert.info, .alert.err").first();
  await expect(gate).toBeVisible({ timeout: 30_000 });
  await expect(gate).toContainText(/trades · return [+-]\d+\.\d% · max drawdown/);
  const passed = (await gate.getAttribute("class"))?.includes("info") ?? false;

  await refuseUnproven(page);
  await card.getByRole("button", { name: "Start" }).click();
  const question = page.getByRole("dialog", { name: "Start with real money?" });
  await expect(question).toContainText("- Practice track record: 0 of 20 sessions");
  // Our own dialog: the safe answer has the focus, Tab stays inside, Escape answers No.
  await expect(question.getByRole("button", { name: "No" })).toBeFocused();
  for (let i = 0; i < 3; i += 1) await page.keyboard.press("Tab");
  expect(await question.evaluate((d) => d.contains(document.activeElement))).toBe(true);
  await page.keyboard.press("Escape");
  await expect(question).toHaveCount(0);
  await expect(page.getByRole("alert")).toHaveText(
    "Not started. It keeps building its practice track record until it passes on its own.",
  );
  await expect(card.getByRole("button", { name: "Start" })).toBeVisible();

  await card.getByRole("button", { name: "Start" }).click();
  await question.getByRole("button", { name: "Yes, start it" }).click();
  if (passed) {
    await expect(page.getByRole("alert")).toHaveText(/^Strategy is running on the practice account\./);
    await expect(card.getByRole("button", { name: "Pause" })).toBeVisible();
    await expect(card.getByRole("button", { name: "Delete" })).toHaveCount(0);
  } else {
    await expect(page.getByRole("alert")).toHaveText(/^The backtest did not pass the safety gate: /);
  }

  const toAuto = card.getByRole("button", { name: "Switch to: trade automatically" });
  await toAuto.click();
  const permission = page.getByRole("dialog", { name: "Trade automatically?" });
  await expect(permission).toContainText(`Let "${name}" buy and sell on its own`);
  await permission.getByRole("button", { name: "No" }).click();
  await expect(card).toContainText("asks you first");
  await toAuto.click();
  await permission.getByRole("button", { name: "Yes" }).click();
  await expect(page.getByRole("alert")).toHaveText(`"${name}" now trades automatically.`);
  await expect(card).toContainText("trades automatically");
  await card.getByRole("button", { name: "Switch to: ask me first" }).click();
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await expect(page.getByRole("alert")).toHaveText(`"${name}" now asks you before every trade.`);

  await card.getByRole("button", { name: "Live readiness" }).click();
  await expect(card).toContainText(/(READY|NOT READY for real money) · \d+\/\d+ checks passed\./);
  await expect(card.getByRole("heading", { level: 3 })).toHaveText([
    "Out-of-sample backtest",
    "Practice track record",
    "Operations",
  ]);
  await expectAccessible(page, "My bot, a strategy with its readiness");
  await card.getByRole("button", { name: "Hide readiness" }).click();
  await expect(card).not.toContainText("checks passed");

  if (passed) await card.getByRole("button", { name: "Pause" }).click();
  await card.getByRole("button", { name: "Delete" }).click();
  await expect(card).toHaveCount(0);
});

/** Sends a call as the account, failing the test unless it is 2xx; answers the JSON. */
async function callAs<T>(request: APIRequestContext, token: string, path: string, data?: unknown): Promise<T> {
  const answer = await request.post(`${serviceUrl()}${path}`, { data, headers: { Authorization: `Bearer ${token}` } });
  expect(answer.ok(), `POST ${path}: HTTP ${answer.status()} ${await answer.text()}`).toBe(true);
  return (await answer.json()) as T;
}

/** A draft on the connection with the first kind whose backtest passes, as a user trying the kinds would. */
async function passingDraftOn(request: APIRequestContext, token: string, connectionId: unknown, name: string) {
  const { kinds } = await serviceGet<{ kinds: Record<string, unknown> }>(request, token, "/api/v1/strategies/kinds");
  for (const kind of Object.keys(kinds)) {
    const draft = { name, kind, symbols: ["AAPL", "MSFT", "NVDA", "JPM", "COST"], allocation_pct: 10, connection_id: connectionId };
    const { id } = await callAs<{ id: string | number }>(request, token, "/api/v1/strategies", draft);
    const { gate } = await callAs<{ gate: { passed: boolean } }>(request, token, `/api/v1/strategies/${String(id)}/backtest`);
    if (gate.passed) return;
    await request.delete(`${serviceUrl()}/api/v1/strategies/${String(id)}`, { headers: { Authorization: `Bearer ${token}` } });
  }
  throw new Error("no strategy kind passed its backtest");
}

test("the road to real money against the service: the override question, live, then switched off", async ({ page, request }) => {
  test.setTimeout(180_000);
  const account = await createAccount(request, { tag: "live" });
  // The broker's safety delay is passed by moving the clock an hour on; sessions outlive it,
  // so the lifetimes are set before the first token is issued.
  const lifetimes = await setTokenLifetimes(request, { access_ttl: 14_400 });
  const token = await accessToken(request, account);
  await callAs(request, token, "/api/v1/dev/plan", { plan: "pro" });
  await servicePost(request, "/api/v1/dev/live-trading", { enabled: true });
  try {
    await page.goto("/");
    await signInThroughPage(page, account);
    await expect(page.locator(".modebadge")).toHaveText("Real money on");

    await navButton(page, "Brokers").click();
    await page.getByRole("button", { name: "Connect Alpaca" }).click();
    const dialog = page.getByRole("dialog", { name: "Connect Alpaca" });
    await dialog.getByLabel("Account type").selectOption({ label: "Real account, the bot may trade" });
    await dialog.getByLabel("Label").fill("Live desk");
    await dialog.getByLabel("API key id").fill("PKE2ETESTKEY0002");
    await dialog.getByLabel("API secret").fill("e2e-secret-never-shown-again");
    await dialog.getByRole("button", { name: "Connect", exact: true }).click();
    await confirmItsYou(page, account);
    await expect(dialog).toHaveCount(0);
    const desk = page.getByRole("article", { name: "Live desk" });
    await desk.getByRole("button", { name: "Let the bot trade" }).click();
    const authorize = page.getByRole("dialog", { name: "Authorize the bot" });
    await authorize.getByLabel(/to confirm/).fill("AUTHORIZE Live desk");
    await authorize.getByRole("button", { name: "Authorize" }).click();
    await expect(authorize).toHaveCount(0);
    await pinClock(request, new Date(Date.now() + 61 * 60_000).toISOString());

    const connections = await serviceGet<{ id: unknown; label: string }[]>(request, token, "/api/v1/brokerages");
    const name = `Live ${Date.now().toString(36)}`;
    await passingDraftOn(request, token, connections.find((c) => c.label === "Live desk")?.id, name);
    await navButton(page, "My bot").click();
    const card = page.getByRole("article", { name });
    await expect(card).toContainText("runs on Live desk");
    await card.getByRole("button", { name: "Start" }).click();
    // The service itself refuses as not ready with can_override; the page asks.
    const question = page.getByRole("dialog", { name: "Start with real money?" });
    await expect(question).toContainText("- Practice period");
    await question.getByRole("button", { name: "Yes, start it" }).click();
    await expect(page.getByRole("alert")).toHaveText(/^Strategy is live on your broker\./);
    await card.getByRole("button", { name: "Pause" }).click();
    await expect(card.getByRole("button", { name: "Start" })).toBeVisible();

    await servicePost(request, "/api/v1/dev/live-trading", { enabled: false });
    await card.getByRole("button", { name: "Start" }).click();
    await expect(page.getByRole("alert")).toHaveText("Real-money trading is switched off on this server.");
    await page.reload();
    await expect(page.locator(".modebadge")).toHaveText("Practice only");
  } finally {
    await servicePost(request, "/api/v1/dev/live-trading", { enabled: false });
    await pinClock(request, null);
    await setTokenLifetimes(request, lifetimes);
  }
});

test("trade approvals: the reasons, one approved and one rejected", async ({ page, request }) => {
  test.skip(!(await offers(request, "GET", "/api/v1/approvals")), "the service has no approvals yet");
  await openMyBot(page, PRO_ACCOUNT);
  const panel = page.getByRole("region", { name: "Waiting for your OK" });
  await expect(panel).toBeVisible();
  const blocks = panel.locator(".appr");
  const waiting = await blocks.count();
  test.skip(waiting < 1, "the seeded account has no request waiting");

  const first = blocks.nth(0);
  await first.getByRole("button", { name: "Why?" }).click();
  await expect(panel.locator("ol.steps li").first()).toBeVisible();
  await expect(first.getByRole("button", { name: "Hide why" })).toHaveAttribute("aria-expanded", "true");
  await expectAccessible(page, "My bot, an explanation open");
  await first.getByRole("button", { name: "Hide why" }).click();
  await expect(panel.locator("ol.steps")).toHaveCount(0);

  const what = (await first.locator("b").first().textContent()) ?? "";
  const [, side, qty, symbol] = /^(Buy|Sell) ([\d,.\s]+) (\S+)$/.exec(what.trim()) ?? [];
  await first.getByRole("button", { name: "Approve" }).click();
  await expect(panel.getByRole("alert")).toHaveText(
    new RegExp(`^Approved: ${side === "Buy" ? "buy" : "sell"} ${qty?.replace(/\D/g, "")} ${symbol}, .+\\.$`),
  );
  await expect(blocks).toHaveCount(waiting - 1);
  if (waiting < 2) {
    await expect(panel.getByText(/^Nothing waiting\./)).toBeVisible();
    return;
  }

  const next = blocks.nth(0);
  const nextSymbol = ((await next.locator("b").first().textContent()) ?? "").trim().split(" ").at(-1);
  await next.getByRole("button", { name: "No" }).click();
  await expect(panel.getByRole("alert")).toHaveText(new RegExp(`^Skipped: (buy|sell) ${nextSymbol}\\.$`));
  await expect(blocks).toHaveCount(waiting - 2);
});

test("the decision log: the filter and an opened row with its layers", async ({ page, request }) => {
  test.skip(!(await offers(request, "GET", "/api/v1/quant/decisions?limit=1")), "the service has no decision log yet");
  await openMyBot(page, PRO_ACCOUNT);
  await page.getByRole("tab", { name: "Decision log" }).click();
  const log = page.getByRole("region", { name: "Decision log" });
  const rows = log.locator("tbody tr.click");
  await expect(rows.first()).toBeVisible();
  const filtered = await rows.count();
  expect(filtered).toBeGreaterThan(0);
  for (const action of await log.locator("tbody tr.click td:nth-child(3)").allTextContents())
    expect(["enter", "exit", "skip"]).toContain(action);

  await log.getByLabel("Only entries, exits and skips").uncheck();
  await expect.poll(() => rows.count()).toBeGreaterThanOrEqual(filtered);
  await log.getByLabel("Only entries, exits and skips").check();

  const layered = rows.first();
  await layered.click();
  const detail = log.locator("tr.detail");
  await expect(detail).toContainText("Inputs: ");
  // The keyboard reaches a row through the button in its first cell.
  const opener = layered.getByRole("button");
  await expect(opener).toHaveAttribute("aria-expanded", "true");
  await opener.focus();
  await page.keyboard.press("Enter");
  await expect(opener).toHaveAttribute("aria-expanded", "false");
  await expect(detail).toHaveCount(0);

  // Find a record with the model's layered reasoning and open it.
  const count = Math.min(await rows.count(), 40);
  for (let i = 0; i < count; i += 1) {
    await rows.nth(i).click();
    if ((await detail.locator("ol.layers").count()) > 0) break;
  }
  await expect(detail.locator("ol.layers li").last()).toContainText("Risk engine");
  await expectAccessible(page, "decision log with an opened row");
});

test("Results: figures, the account value and drawdown charts, the tables", async ({ page, request }) => {
  test.skip(!(await offers(request, "GET", "/api/v1/quant/performance")), "the service has no performance report yet");
  await page.goto("/");
  await signInThroughPage(page, PRO_ACCOUNT);
  await navButton(page, "Results").click();
  await expect(page.getByText("Measured, not modelled.")).toBeVisible();
  await expect(page.locator(".kpi .l")).toHaveText([
    "Return",
    "Max drawdown",
    "Sharpe (daily, annualized)",
    "Closed round trips",
    "Realized P&L",
    "Win rate",
    "Avg trade t-stat",
  ]);
  const value = page.getByRole("region", { name: "Account value" });
  await expect(value.getByRole("figure", { name: "Chart: Account value" }).locator("canvas").first()).toBeVisible();
  await expect(value.getByRole("figure", { name: "Chart: Drawdown" }).locator("canvas").first()).toBeVisible();
  await expect(page.getByRole("region", { name: "By strategy" }).locator("tbody tr").first()).toBeVisible();
  await expect(page.getByRole("region", { name: "Signal track record" }).getByText("Scored / pending")).toBeVisible();
  await page.getByRole("button", { name: "Manage strategies" }).click();
  await expect(page.getByRole("tab", { name: "Autonomous strategies" })).toBeVisible();
});

test("a free account sees the upgrade prompt and every view still works", async ({ page, request }) => {
  await openMyBot(page, FREE_ACCOUNT);
  await expect(page.getByText("Running strategies autonomously is part of the")).toBeVisible();
  await expect(page.getByRole("region", { name: "Execution quality, last 30 days" })).toContainText("No strategy orders yet.");
  if (await offers(request, "GET", "/api/v1/approvals")) await expect(page.getByText(/^Nothing waiting\./)).toBeVisible();
  await page.getByRole("tab", { name: "Decision log" }).click();
  if (await offers(request, "GET", "/api/v1/quant/decisions?limit=1"))
    await expect(page.getByText(/^No decisions yet\./)).toBeVisible();
  else await expect(page.getByRole("region", { name: "Decision log" }).getByRole("alert")).toBeVisible();
  await navButton(page, "Results").click();
  if (await offers(request, "GET", "/api/v1/quant/performance"))
    await expect(page.getByText("Measured, not modelled.")).toBeVisible();
  else await expect(page.getByRole("button", { name: "Retry" })).toBeVisible();
  await navButton(page, "My bot").click();
  await page.getByRole("button", { name: "See subscription" }).click();
  await expect(page.getByRole("heading", { level: 1 })).toHaveText("Plan");
});

for (const theme of ["dark", "light"] as const) {
  test(`axe over My bot, the decision log and Results, ${theme}`, async ({ page, request }) => {
    test.setTimeout(90_000);
    await page.addInitScript((value) => localStorage.setItem("corv_theme", value), theme);
    await openMyBot(page, PRO_ACCOUNT);
    await expect(page.locator("html")).toHaveAttribute("data-theme", theme);
    await expect(page.getByRole("region", { name: "Waiting for your OK" })).toBeVisible();
    await expect(page.getByRole("region", { name: "Execution quality, last 30 days" })).toBeVisible();
    await expectAccessible(page, `My bot (${theme})`);
    await page.getByRole("tab", { name: "Decision log" }).click();
    if (await offers(request, "GET", "/api/v1/quant/decisions?limit=1")) {
      await page.locator("tbody tr.click").first().click();
      await expect(page.locator("tr.detail")).toBeVisible();
    } else {
      await expect(page.getByRole("region", { name: "Decision log" }).getByRole("alert")).toBeVisible();
    }
    await expectAccessible(page, `decision log (${theme})`);
    await navButton(page, "Results").click();
    if (await offers(request, "GET", "/api/v1/quant/performance"))
      await expect(page.getByRole("region", { name: "Account value" })).toBeVisible();
    else await expect(page.getByRole("button", { name: "Retry" })).toBeVisible();
    await expectAccessible(page, `Results (${theme})`);
  });
}

// Screenshots for a person to look at; only when asked:
//   SELMORA_FRAME_SHOTS=/tmp/shots scripts/test-e2e build app/bot.spec.ts -g screenshots
const shots = process.env.SELMORA_FRAME_SHOTS;
for (const theme of ["dark", "light"] as const) {
  test(`bot screenshots, ${theme}`, async ({ page }) => {
    test.skip(!shots, "set SELMORA_FRAME_SHOTS to a directory to take the screenshots");
    test.setTimeout(120_000);
    await page.addInitScript((value) => localStorage.setItem("corv_theme", value), theme);
    await page.setViewportSize({ width: 1920, height: 1080 });
    await openMyBot(page, PRO_ACCOUNT);
    for (const [width, height] of [
      [900, 600],
      [1920, 1080],
    ] as const) {
      await page.setViewportSize({ width, height });
      await navButton(page, "My bot").click();
      await expect(page.getByRole("region", { name: "Execution quality, last 30 days" })).toBeVisible();
      await page.screenshot({ path: join(shots!, `mybot-${theme}-${width}x${height}.png`), fullPage: true });
      await page.getByRole("tab", { name: "Decision log" }).click();
      await page.locator("tbody tr.click").first().click();
      await page.screenshot({ path: join(shots!, `decisions-${theme}-${width}x${height}.png`), fullPage: true });
      await navButton(page, "Results").click();
      const accountValue = page.getByRole("region", { name: "Account value" });
      await expect(accountValue.locator("canvas").first()).toBeVisible();
      await page.screenshot({ path: join(shots!, `results-${theme}-${width}x${height}.png`), fullPage: true });
    }
  });
}
