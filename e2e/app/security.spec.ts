import { expect, test, type APIRequestContext, type Page } from "@playwright/test";
import { type Account, createAccount, navButton, signInThroughPage, totp } from "./support/auth";
import { expectAccessible } from "./support/axe";
import { servicePost, serviceUrl } from "./support/service";
import { intervalsOf, watchIntervals } from "./support/timers";

async function openSettings(page: Page, request: APIRequestContext, tag: string, tab: string): Promise<Account> {
  const account = await createAccount(request, { tag });
  await page.goto("/");
  await signInThroughPage(page, account);
  await navButton(page, "Settings").click();
  await page.getByRole("tab", { name: tab }).click();
  return account;
}

/** Answers the step-up dialog with the account's password. */
async function confirmIdentity(page: Page, account: Account) {
  const dialog = page.getByRole("dialog", { name: "Confirm it's you" });
  await dialog.getByLabel("Password", { exact: true }).fill(account.password);
  await dialog.getByRole("button", { name: "Confirm" }).click();
  await expect(dialog).toHaveCount(0);
}

test("an authenticator is turned on through step-up with a code computed from its key, and signs in", async ({
  page,
  request,
}) => {
  const account = await openSettings(page, request, "sec-mfa", "Security");
  await page.getByRole("button", { name: "Set up authenticator app" }).click();
  await confirmIdentity(page, account);
  const secret = (await page.locator("code.secret").textContent()) ?? "";
  expect(secret).toMatch(/^[A-Z2-7]{32}$/);
  await expect(page.getByRole("img", { name: "QR code of the key, for an authenticator app" })).toBeVisible();

  await page.getByLabel("Code", { exact: true }).fill("000000" === totp(secret) ? "111111" : "000000");
  await page.getByRole("button", { name: "Turn on" }).click();
  await expect(page.getByRole("alert")).toHaveText(/^That code is not valid/);
  await page.getByLabel("Code", { exact: true }).fill(totp(secret));
  await page.getByRole("button", { name: "Turn on" }).click();
  await expect(page.getByRole("alert")).toHaveText("Two-factor authentication is on.");
  await expect(page.getByText("Enabled. You will be asked for a code")).toBeVisible();

  // The next sign-in asks for the code (the next step's: each code works once).
  const next = totp(secret, Date.now() + 30_000);
  const answer = await request.post(`${serviceUrl()}/api/v1/auth/login`, {
    data: { email: account.email, password: account.password, totp_code: null },
  });
  expect(answer.status()).toBe(403);
  await servicePost(request, "/api/v1/auth/login", { email: account.email, password: account.password, totp_code: next });
});

test("the allow-list refuses to lock its owner out, saves with step-up and clears", async ({ page, request }) => {
  const account = await openSettings(page, request, "sec-allow", "Security");
  const list = page.getByLabel("Allowed addresses");
  await expect(page.getByRole("heading", { name: /^IP allow-list/ })).toContainText("off");
  await list.fill("10.0.0.0/8, 110.0.0.12");
  await page.getByRole("button", { name: "Save (asks for your password)" }).click();
  await confirmIdentity(page, account);
  await expect(page.getByRole("alert")).toHaveText(/leaves out the address you are using now/);

  await page.getByRole("button", { name: "Add my current address" }).click();
  await expect(list).toHaveValue(/\n127\.0\.0\.1$/);
  await expect(page.getByRole("button", { name: "Add my current address" })).toHaveCount(0);
  await page.getByRole("button", { name: "Save (asks for your password)" }).click();
  await expect(page.getByRole("alert")).toHaveText(
    "Allow-list saved. Wallet, brokers and bot now only work from those addresses.",
  );
  await expect(page.getByRole("heading", { name: /^IP allow-list/ })).toContainText("on");
  await expect(list).toHaveValue("10.0.0.0/8\n110.0.0.12\n127.0.0.1");

  await list.fill(" , ");
  await page.getByRole("button", { name: "Save (asks for your password)" }).click();
  await expect(page.getByRole("alert")).toHaveText("Allow-list removed.");
  await expect(page.getByRole("heading", { name: /^IP allow-list/ })).toContainText("off");
  await expect(page.getByText(/ip allowlist removed · 127\.0\.0\.1/)).toBeVisible();
});

test("signing out another device ends its session", async ({ page, request }) => {
  const account = await createAccount(request, { tag: "sec-devices" });
  const other = (await (
    await servicePost(request, "/api/v1/auth/login", {
      email: account.email,
      password: account.password,
      device_id: null,
      device_label: "Old laptop",
    })
  ).json()) as { refresh_token: string };
  await page.goto("/");
  await signInThroughPage(page, account);
  await navButton(page, "Settings").click();
  await page.getByRole("tab", { name: "Security" }).click();
  const devices = page.getByRole("region", { name: "Signed-in devices" });
  await expect(devices.getByRole("row")).toHaveCount(3);
  await expect(devices.getByRole("row", { name: /this device/ }).getByRole("button")).toHaveCount(0);
  await devices.getByRole("button", { name: "Sign out Old laptop" }).click();
  await confirmIdentity(page, account);
  await expect(devices.getByRole("row")).toHaveCount(2);
  const refresh = await request.post(`${serviceUrl()}/api/v1/auth/refresh`, { data: { refresh_token: other.refresh_token } });
  expect(refresh.status()).toBe(401);
});

test("a Telegram chat links through the development call; one poll timer, gone with the panel", async ({
  page,
  request,
}) => {
  await watchIntervals(page);
  await openSettings(page, request, "sec-telegram", "Telegram approvals");
  await page.getByRole("button", { name: "Connect Telegram" }).click();
  const command = page.locator(".alert.info code");
  await expect(command).toHaveText(/^\/start [A-Z2-7]+$/);
  await page.getByRole("button", { name: "Connect Telegram" }).click(); // a new offer, still one timer
  await expect(command).toHaveText(/^\/start [A-Z2-7]+$/);
  expect(await intervalsOf(page, 4000)).toBe(1);

  await servicePost(request, "/api/v1/dev/telegram/start", {
    text: await command.textContent(),
    chat_id: 5550001 + Math.floor(Math.random() * 1e6),
    username: "tester",
  });
  await expect(page.getByText("Connected as @tester")).toBeVisible({ timeout: 10_000 });
  await expect(page.getByRole("button", { name: "Connect another chat" })).toBeVisible();
  await expect(command).toHaveCount(0);

  await page.getByRole("tab", { name: "Security" }).click();
  expect(await intervalsOf(page, 4000)).toBe(0);
  await page.getByRole("tab", { name: "Telegram approvals" }).click();
  await page.getByRole("button", { name: "Disconnect" }).click();
  await expect(page.getByRole("button", { name: "Connect Telegram" })).toBeVisible();
});

for (const theme of ["dark", "light"] as const) {
  test(`the security center and Telegram panel pass axe, ${theme} theme`, async ({ page, request }) => {
    test.setTimeout(60_000);
    await page.addInitScript((value) => localStorage.setItem("corv_theme", value), theme);
    const account = await openSettings(page, request, `sec-axe-${theme}`, "Security");
    await page.getByRole("button", { name: "Set up authenticator app" }).click();
    await confirmIdentity(page, account);
    await expect(page.locator("code.secret")).toBeVisible();
    await expectAccessible(page, `security, ${theme}`);
    await page.getByRole("tab", { name: "Telegram approvals" }).click();
    await page.getByRole("button", { name: "Connect Telegram" }).click();
    await expect(page.locator(".alert.info code")).toBeVisible();
    await expectAccessible(page, `telegram, ${theme}`);
  });
}
