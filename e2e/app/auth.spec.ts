import { expect, test, type Page, type Request } from "@playwright/test";
import { MFA_ACCOUNT, PASSWORD, createAccount, mainNavigation, signInThroughPage, totp, uniqueEmail } from "./support/auth";
import { outboxToken, servicePost, serviceUrl, setTokenLifetimes, type TokenLifetimes } from "./support/service";

// These specs type wrong passwords and codes on purpose; the service's sign-in limits count
// them per address, so each spec starts from clean counts (a development switch).
test.beforeEach(async ({ request }) => {
  await servicePost(request, "/api/v1/dev/sign-in-limits/reset", {});
});

/** Counts the page's refresh calls (the preflight of a cross-origin POST is not one). */
function countRefreshes(page: Page) {
  const seen: Request[] = [];
  page.on("request", (request) => {
    if (request.method() === "POST" && request.url() === `${serviceUrl()}/api/v1/auth/refresh`) seen.push(request);
  });
  return () => seen.length;
}

const errAlert = (page: Page) => page.locator(".alert.err");

test("register, verify through the development outbox, then sign in", async ({ page }) => {
  const email = uniqueEmail("register");
  await page.goto("/");
  await expect(page.getByRole("heading", { name: "Welcome back" })).toBeVisible();
  await page.getByRole("button", { name: "New here? Create an account" }).click();
  await expect(page.getByRole("heading", { name: "Create your account" })).toBeVisible();

  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(PASSWORD);
  const create = page.getByRole("button", { name: "Create account" });
  await expect(create).toBeDisabled();
  await page.getByRole("checkbox").check();
  await create.click();
  await expect(page.getByRole("alert")).toHaveText("Check your email to verify your address, then sign in.");

  await page.getByRole("button", { name: "Dev only: verify this email now" }).click();
  await expect(page.getByRole("alert")).toHaveText("Email verified (dev). You can sign in now.");
  await expect(page.getByRole("heading", { name: "Welcome back" })).toBeVisible();

  // The mode switch kept the typed e-mail and password.
  await expect(page.getByLabel("Email")).toHaveValue(email);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(mainNavigation(page)).toBeVisible({ timeout: 15_000 });
});

test("a wrong password shows the service's own sentence and keeps the fields", async ({ page, request }) => {
  const { email } = await createAccount(request);
  const refusal = await request.post(`${serviceUrl()}/api/v1/auth/login`, {
    data: { email, password: "not the password", totp_code: null, device_id: null, device_label: "probe" },
  });
  const { detail: sentence } = (await refusal.json()) as { detail: unknown };
  expect(refusal.ok()).toBe(false);
  expect(typeof sentence, `the refusal's detail: ${JSON.stringify(sentence)}`).toBe("string");

  await page.goto("/");
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill("not the password");
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(errAlert(page)).toHaveText(sentence as string);
  await expect(page.getByLabel("Email")).toHaveValue(email);
  await expect(page.getByLabel("Password")).toHaveValue("not the password");

  // The next try is stopped by the form's own check: the old refusal goes with it.
  await page.getByLabel("Password").fill("elevenchars");
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(page.getByLabel("Password")).toHaveJSProperty("validity.tooShort", true);
  await expect(errAlert(page)).toHaveCount(0);
});

test("a sign-in that cannot reach the service says so", async ({ page }) => {
  await page.route(`${serviceUrl()}/api/v1/auth/login`, (route) =>
    route.request().method() === "POST" ? route.abort("connectionrefused") : route.continue(),
  );
  await page.goto("/");
  await page.getByLabel("Email").fill(uniqueEmail("offline"));
  await page.getByLabel("Password").fill(PASSWORD);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(errAlert(page)).toHaveText("Cannot reach the trading service. Check your connection and try again.");
  await expect(page.getByLabel("Password")).toHaveValue(PASSWORD);
});

test("a short password is refused by the form before any request", async ({ page }) => {
  let logins = 0;
  page.on("request", (r) => {
    if (r.url().endsWith("/api/v1/auth/login")) logins += 1;
  });
  await page.goto("/");
  await page.getByLabel("Email").fill(uniqueEmail("short"));
  await page.getByLabel("Password").fill("elevenchars");
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(page.getByLabel("Password")).toHaveJSProperty("validity.tooShort", true);
  expect(logins).toBe(0);
});

test("an authenticator account asks for the code and signs in with it", async ({ page }) => {
  await page.goto("/");
  await page.getByLabel("Email").fill(MFA_ACCOUNT.email);
  await page.getByLabel("Password").fill(MFA_ACCOUNT.password);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();

  const code = page.getByLabel("Authenticator code");
  await expect(code).toBeFocused();
  await expect(errAlert(page)).toHaveText("Enter the 6-digit code from your authenticator app.");

  // Letters do not go in; a wrong code is called wrong, not asked for again word for word.
  await code.pressSequentially("12ab34");
  await expect(code).toHaveValue("1234");
  const now = Date.now();
  const near = new Set([-1, 0, 1].map((step) => totp(MFA_ACCOUNT.secret, now + step * 30_000)));
  let wrong = 0;
  while (near.has(String(wrong).padStart(6, "0"))) wrong += 1;
  await code.fill(String(wrong).padStart(6, "0"));
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(errAlert(page)).toHaveText(
    "That code is wrong or has expired. Enter the current 6-digit code from your authenticator app.",
  );
  await code.fill(totp(MFA_ACCOUNT.secret));
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(mainNavigation(page)).toBeVisible({ timeout: 15_000 });
});

test("forgot, then reset through the development shortcut to the mailed link", async ({ page, request }) => {
  const { email } = await createAccount(request);
  const fresh = "Another-long-passphrase-2";

  await page.goto("/");
  await page.getByRole("button", { name: "Forgot your password?" }).click();
  await expect(page.getByRole("heading", { name: "Forgot your password?" })).toBeVisible();
  await page.getByLabel("Email").fill(email);
  await page.getByRole("button", { name: "Send reset link" }).click();
  await expect(page.locator(".alert.ok")).toBeVisible();

  // A development service's outbox holds the link; the page offers to open it.
  const token = await outboxToken(request, email, "reset_password");
  await page.getByRole("button", { name: "Dev only: open the reset link now" }).click();
  await expect(page.getByRole("heading", { name: "Choose a new password" })).toBeVisible();
  expect(new URL(page.url()).hash).toBe(`#/reset?token=${token}`);
  await page.getByLabel("New password (12+ characters)").fill(fresh);
  await page.getByRole("button", { name: "Update password" }).click();
  await expect(page.locator(".alert.ok")).toBeVisible();

  await page.getByRole("button", { name: "Back to sign in" }).click();
  expect(new URL(page.url()).hash).toBe("");
  await expect(page.getByRole("heading", { name: "Welcome back" })).toBeVisible();
  await signInThroughPage(page, { email, password: fresh });
});

test("a reload keeps the session; a new browser context starts signed out", async ({ page, browser, request }) => {
  const { email } = await createAccount(request);
  await page.goto("/");
  await signInThroughPage(page, { email });

  await page.reload();
  await expect(mainNavigation(page)).toBeVisible({ timeout: 15_000 });

  const other = await browser.newContext();
  try {
    const second = await other.newPage();
    await second.goto("/");
    await expect(second.getByRole("heading", { name: "Welcome back" })).toBeVisible();
  } finally {
    await other.close();
  }
});

test.describe("short access-token lifetime", () => {
  let before: TokenLifetimes | null = null;
  test.afterEach(async ({ request }) => {
    if (before) await setTokenLifetimes(request, before);
    before = null;
  });

  test("an expired access token is refreshed once and the user notices nothing", async ({ page, request }) => {
    const { email } = await createAccount(request);
    before = await setTokenLifetimes(request, { access_ttl: 2 });
    await page.goto("/");
    await signInThroughPage(page, { email });
    const refreshes = countRefreshes(page);

    await page.waitForTimeout(2_500);
    const settings = page.waitForResponse((r) => r.url().endsWith("/api/v1/risk") && r.status() === 200);
    await page.getByRole("button", { name: "Settings" }).click();
    await settings;
    expect(refreshes()).toBe(1);
    await expect(errAlert(page)).toHaveCount(0);
    await expect(mainNavigation(page)).toBeVisible();
  });

  test("two requests failing together share one refresh", async ({ page, request }) => {
    const { email } = await createAccount(request);
    before = await setTokenLifetimes(request, { access_ttl: 2 });
    await page.clock.install();
    await page.goto("/");
    await signInThroughPage(page, { email });
    const refreshes = countRefreshes(page);
    const expired: string[] = [];
    page.on("response", (r) => {
      if (r.status() === 401 && r.request().method() === "GET") expired.push(new URL(r.url()).pathname);
    });

    // Let the token expire on the service, then fire the top bar's two 60-second timers at once.
    await page.waitForTimeout(2_500);
    const calendar = page.waitForResponse((r) => r.url().endsWith("/api/v1/market/calendar") && r.status() === 200);
    const indices = page.waitForResponse((r) => r.url().endsWith("/api/v1/market/indices") && r.status() === 200);
    await page.clock.runFor(60_000);
    await Promise.all([calendar, indices]);

    expect(expired).toEqual(expect.arrayContaining(["/api/v1/market/calendar", "/api/v1/market/indices"]));
    expect(refreshes()).toBe(1);
    await expect(mainNavigation(page)).toBeVisible();
  });
});
