import { expect, test, type APIRequestContext, type Page } from "@playwright/test";
import { join } from "node:path";
import {
  accessToken,
  createAccount,
  mainNavigation,
  navButton,
  OPERATOR_ACCOUNT,
  PRO_ACCOUNT,
  signInThroughPage,
} from "./support/auth";
import { expectAccessible } from "./support/axe";
import { serviceGet, serviceUrl } from "./support/service";

// The operator console against the demo service: the global halt through step-up while the
// pro account's bot runs, the payment keys that only ever come back as hints, the payment check,
// the X token and the setup checklist; and the console refused to everyone else.

const shots = process.env.SELMORA_FRAME_SHOTS;

async function openConsole(page: Page) {
  await page.goto("/");
  await signInThroughPage(page, OPERATOR_ACCOUNT);
  await navButton(page, "Admin").click();
  await expect(page.getByRole("heading", { level: 2, name: /^Global trading halt: / })).toBeVisible();
}

/** Confirms the step-up dialog with the operator's password. */
async function confirmIdentity(page: Page) {
  const dialog = page.getByRole("dialog", { name: "Confirm it's you" });
  await expect(dialog).toBeVisible();
  await dialog.getByLabel("Password", { exact: true }).fill(OPERATOR_ACCOUNT.password);
  await dialog.getByRole("button", { name: "Confirm" }).click();
  await expect(dialog).toHaveCount(0);
}

/** Operator calls straight to the service, with a fresh step-up token (for clean-up). */
async function operatorCall(request: APIRequestContext, method: "POST" | "DELETE", path: string) {
  const token = await accessToken(request, OPERATOR_ACCOUNT);
  const grant = await request.post(`${serviceUrl()}/api/v1/auth/step-up`, {
    headers: { Authorization: `Bearer ${token}` },
    data: { password: OPERATOR_ACCOUNT.password },
  });
  const { step_up_token } = (await grant.json()) as { step_up_token: string };
  const answer = await request.fetch(`${serviceUrl()}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "X-Step-Up": step_up_token },
  });
  expect(answer.ok(), `${method} ${path}: ${answer.status()}`).toBe(true);
}

type RunResult = { symbol?: string; action?: string; state?: string; reason?: string };

test("the operator halts every account's buys at once and resumes through step-up", async ({ page, request }) => {
  test.setTimeout(90_000);
  try {
    await openConsole(page);
    const heading = page.getByRole("heading", { level: 2, name: /^Global trading halt: / });
    await expect(heading).toHaveText("Global trading halt: off");

    // Halting asks nothing: the card turns to danger at once.
    await page.getByRole("button", { name: "HALT trading" }).click();
    await expect(heading).toHaveText("Global trading halt: ON");
    await expect(page.getByRole("region", { name: "Global trading halt" })).toHaveClass(/danger/);
    await expect(page.getByRole("dialog")).toHaveCount(0);
    await expect(page.getByText(/^Global trading halt is ON since/)).toBeVisible();

    // The pro account's bot, run now: no buy goes through, and its dashboard knows why.
    const pro = await accessToken(request, PRO_ACCOUNT);
    expect((await serviceGet<{ global_halt: boolean }>(request, pro, "/api/v1/quant/engine")).global_halt).toBe(true);
    const ran = await request.post(`${serviceUrl()}/api/v1/strategies/run-once`, {
      headers: { Authorization: `Bearer ${pro}` },
    });
    expect(ran.ok()).toBe(true);
    const results = ((await ran.json()) as { results: RunResult[] }).results;
    for (const r of results.filter((x) => x.action === "buy"))
      expect(r.state, `${r.symbol}: ${r.reason}`).toBe("rejected");
    for (const r of results.filter((x) => x.action === "buy")) expect(r.reason).toContain("global halt");

    // Resuming needs the password: cancelled, trading stays halted.
    await page.getByRole("button", { name: "Resume" }).click();
    const dialog = page.getByRole("dialog", { name: "Confirm it's you" });
    await expect(dialog).toBeVisible();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await expect(page.getByRole("alert")).toHaveText("Cancelled");
    await expect(heading).toHaveText("Global trading halt: ON");

    await page.getByRole("button", { name: "Resume" }).click();
    await confirmIdentity(page);
    await expect(heading).toHaveText("Global trading halt: off");
    await expect(page.getByRole("alert")).toHaveCount(0);
    expect((await serviceGet<{ global_halt: boolean }>(request, pro, "/api/v1/quant/engine")).global_halt).toBe(false);
  } finally {
    await operatorCall(request, "POST", "/api/v1/admin/trading/resume");
  }
});

test("payment keys, the payment check, the X token and the checklist show only hints", async ({ page, request }) => {
  test.setTimeout(120_000);
  const stripeKey = "sk_test_51E2eAdminSpecKeyAbCdEfGhIjKlMn9876";
  const paypalClient = "AbE2eClientIdForThePaypalSandbox-4321";
  const paypalSecret = "EcE2eSecretForThePaypalSandbox_8765";
  const xToken = "AAAAAAAAAAAAAAAAAAAAAE2eBearerTokenForXSearch5555";
  try {
    await openConsole(page);
    const card = page.locator("form", { has: page.getByRole("heading", { name: "Payments (Stripe)" }) });
    await card.getByLabel("Secret key").fill(stripeKey);
    await card.getByLabel(/^Pro price id/).fill("price_E2ePro");
    await card.getByLabel(/^Max price id/).fill("  price_E2eMax ");
    await card.getByLabel(/^Ultra price id/).fill("price_E2eUltra");
    await card.getByRole("button", { name: "Save" }).click();
    await confirmIdentity(page);
    await expect(card.getByRole("status")).toHaveText("Saved. Plans can now be bought.");
    await expect(card.getByText(/^active, test mode \(…9876, set \d{4}-\d\d-\d\d\)$/)).toBeVisible();
    await expect(card.getByText("(current: price_E2eMax)")).toBeVisible();
    await expect(card.getByLabel("Secret key")).toHaveValue("");

    const paypal = page.locator("form", { has: page.getByRole("heading", { name: "Payments (PayPal)" }) });
    await paypal.getByLabel("Client id").fill(paypalClient);
    await paypal.getByLabel("Secret", { exact: true }).fill(paypalSecret);
    for (const plan of ["Pro", "Max", "Ultra"]) await paypal.getByLabel(new RegExp(`^${plan} plan id`)).fill(`P-E2E${plan}`);
    await paypal.getByLabel("Environment").selectOption("live");
    await paypal.getByRole("button", { name: "Save" }).click();
    await expect(paypal.getByRole("status")).toHaveText(
      "Saved. Press Check my payment setup to confirm PayPal accepts it.",
    );
    await expect(paypal.getByText(/^active, live \(…4321, set /)).toBeVisible();

    // The check of what is stored: live PayPal beside test cards is worth a warning, not a failure.
    const check = page.locator("section", { has: page.getByRole("heading", { name: "Check my payment setup" }) });
    await check.getByRole("button", { name: "Run check" }).click();
    await expect(check.getByText(/^Payments are ready: card and PayPal can take payments\.$/)).toBeVisible();
    await expect(check.getByText("Mixed modes")).toBeVisible();

    const news = page.locator("form", { has: page.getByRole("heading", { name: "News sources for the bot" }) });
    const save = news.getByRole("button", { name: "Save token" });
    await news.getByLabel("X bearer token").fill("x".repeat(19));
    await expect(save).toBeDisabled();
    await news.getByLabel("X bearer token").fill(xToken);
    await save.click();
    await expect(news.getByRole("status")).toHaveText("Saved. The bot's news check now reads X as well as Google News.");
    await expect(news.getByText(/^X: on \(…5555, set /)).toBeVisible();

    // Coming back to the console: nothing typed is shown again; PayPal's environment is the stored one.
    await navButton(page, "Home").click();
    await navButton(page, "Admin").click();
    await expect(paypal.getByLabel("Environment")).toHaveValue("live");
    const checklist = page.locator("section", { has: page.getByRole("heading", { name: /^Setup checklist/ }) });
    await expect(checklist.getByRole("heading", { name: /^Setup checklist \(\d+\/7\)$/ })).toBeVisible();
    await expect(checklist.getByRole("listitem").filter({ hasText: "Card payments" })).toContainText("Done");
    await expect(checklist.getByRole("listitem").filter({ hasText: "Authenticator on the operator account" })).toContainText(
      "Where: Settings > Security > Authenticator app",
    );
    await expect(checklist.getByRole("link", { name: "Open the setup guide" })).toHaveAttribute("target", "_blank");
    const body = (await page.locator("body").textContent()) ?? "";
    for (const secret of [stripeKey, paypalClient, paypalSecret, xToken]) expect(body).not.toContain(secret);

    for (const theme of ["dark", "light"]) {
      await expectAccessible(page, `admin console, ${theme}`);
      if (shots)
        for (const [width, height] of [
          [900, 600],
          [1920, 1080],
        ] as const) {
          await page.setViewportSize({ width, height });
          await page.screenshot({ path: join(shots, `admin-${theme}-${width}x${height}.png`), fullPage: true });
        }
      await page.setViewportSize({ width: 1200, height: 800 });
      await page.getByRole("button", { name: "Switch colour theme" }).click();
    }

    // X is removed at once; the card keys and PayPal after a question.
    await news.getByRole("button", { name: "Remove" }).click();
    await expect(news.getByRole("status")).toHaveText("X removed.");
    await expect(news.getByText("X: off")).toBeVisible();
    await card.getByRole("button", { name: "Remove keys" }).click();
    const question = page.getByRole("dialog", { name: "Remove the Stripe keys?" });
    await expect(question).toContainText("Nobody will be able to buy a plan until they are set again.");
    await question.getByRole("button", { name: "Remove keys" }).click();
    await expect(card.getByRole("status")).toHaveText("Removed.");
    await expect(card.getByText("not set up")).toBeVisible();
    await paypal.getByRole("button", { name: "Remove" }).click();
    await page.getByRole("dialog", { name: "Remove PayPal?" }).getByRole("button", { name: "Remove" }).click();
    await expect(paypal.getByRole("status")).toHaveText("Removed.");
    await expect(paypal.getByText("not set up")).toBeVisible();
  } finally {
    // Other specs buy plans from the demo's sandbox, which stored keys would restrict.
    for (const path of ["/api/v1/admin/billing", "/api/v1/admin/billing/paypal", "/api/v1/admin/news/x-token"])
      await operatorCall(request, "DELETE", path);
  }
});

test("an account that is not an operator sees no admin tab and the service refuses it", async ({ page, request }) => {
  const account = await createAccount(request, { tag: "not-operator" });
  await page.goto("/");
  await signInThroughPage(page, account);
  await expect(mainNavigation(page).getByText("Operator")).toHaveCount(0);
  await expect(mainNavigation(page).getByRole("button", { name: "Admin" })).toHaveCount(0);
  await expect(mainNavigation(page).getByRole("button", { name: "Sim Lab" })).toHaveCount(0);
  const token = await accessToken(request, account);
  for (const path of ["/api/v1/admin/overview", "/api/v1/admin/billing/status", "/api/v1/admin/setup"]) {
    const answer = await request.get(`${serviceUrl()}${path}`, { headers: { Authorization: `Bearer ${token}` } });
    expect(answer.status(), path).toBe(403);
    expect(await answer.json()).toEqual({ detail: "Only an operator account can use the admin console." });
  }
});
