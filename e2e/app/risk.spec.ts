import { expect, test, type Page } from "@playwright/test";
import { accessToken, createAccount, navButton, signInThroughPage, type Account } from "./support/auth";
import { serviceGet, serviceUrl } from "./support/service";

async function openRiskPanel(page: Page, account: Account) {
  await page.goto("/");
  await signInThroughPage(page, account);
  await navButton(page, "Settings").click();
  await expect(page.getByText(/^Kill switch: /)).toBeVisible();
}

test("saving risk limits asks to confirm: cancel, wrong password, right password", async ({ page, request }) => {
  const account = await createAccount(request, { tag: "risk-save" });
  await openRiskPanel(page, account);
  const token = await accessToken(request, account);
  const before = await serviceGet<{ max_order_value: number }>(request, token, "/api/v1/risk");

  const orderValue = page.getByLabel("Max order value ($)");
  const save = page.getByRole("button", { name: "Save limits" });
  const dialog = page.getByRole("dialog", { name: "Confirm it's you" });

  await orderValue.fill("1234.5");
  await save.click();
  await expect(dialog).toBeVisible();
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByRole("alert")).toHaveText("Cancelled");
  expect((await serviceGet<{ max_order_value: number }>(request, token, "/api/v1/risk")).max_order_value).toBe(
    before.max_order_value,
  );

  await save.click();
  await expect(dialog).toBeVisible();
  await expect(dialog.getByLabel("Password", { exact: true })).toHaveValue("");
  await dialog.getByLabel("Password", { exact: true }).fill("not-the-password-at-all");
  await dialog.getByRole("button", { name: "Confirm" }).click();
  // The service's own sentence, shown in the dialog, which stays open for another try.
  await expect(dialog.getByRole("alert")).toHaveText("Incorrect password.");
  await expect(dialog).toBeVisible();

  await dialog.getByLabel("Password", { exact: true }).fill(account.password);
  await dialog.getByRole("button", { name: "Confirm" }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByRole("alert")).toHaveText("Risk limits saved.");
  await expect(orderValue).toHaveValue("1234.5");
  expect((await serviceGet<{ max_order_value: number }>(request, token, "/api/v1/risk")).max_order_value).toBe(1234.5);

  // Confirmed a moment ago, so the service now judges the limits themselves: every
  // impossible value comes back at once, and what was typed stays for correction.
  await page.getByLabel("Max open positions").fill("-2");
  await page.getByLabel("Trading window end (NY)").fill("08:00");
  await save.click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByRole("alert").first()).toHaveText(
    /must be from 1 to 1000\. .*Trading window end must be later than its start\./,
  );
  await expect(page.getByRole("alert").first()).not.toHaveText(/\.;/);
  await expect(page.getByLabel("Max open positions")).toHaveValue("-2");

  // Each error sits under its own field, at the narrowest window and a wide one.
  for (const size of [
    { width: 900, height: 600 },
    { width: 1920, height: 1080 },
  ]) {
    await page.setViewportSize(size);
    for (const label of ["Max open positions", "Trading window end (NY)"]) {
      const input = page.getByLabel(label);
      const error = page.locator(`[id="${await input.getAttribute("aria-describedby")}"]`);
      const [box, under] = [await input.boundingBox(), await error.boundingBox()];
      expect(box && under, label).toBeTruthy();
      expect(Math.abs(under!.x - box!.x), `${label} at ${size.width}`).toBeLessThan(2);
      expect(under!.y, `${label} at ${size.width}`).toBeGreaterThanOrEqual(box!.y + box!.height);
      expect(under!.y - (box!.y + box!.height), `${label} at ${size.width}`).toBeLessThan(24);
    }
  }
});

test("the kill switch turns the card to danger and its release asks to confirm", async ({ page, request }) => {
  const account = await createAccount(request, { tag: "risk-kill" });
  await openRiskPanel(page, account);
  const card = page.getByRole("region", { name: "Kill switch" });
  await expect(card).toHaveClass("card");

  await page.getByRole("button", { name: "STOP new orders" }).click();
  await expect(card).toHaveClass("card danger");
  await expect(card.getByRole("heading")).toHaveText("Kill switch: ON");
  await expect(page.getByRole("dialog")).toHaveCount(0);

  // The frame says so on every view, with the way back to the switch.
  const notice = page.locator(".held-notice");
  await expect(notice).toContainText("New buy orders are held. Your kill switch is on");
  await navButton(page, "Home").click();
  await expect(notice).toBeVisible();
  await notice.getByRole("button", { name: "Open the kill switch" }).click();
  await expect(card).toHaveClass("card danger");

  await card.getByRole("button", { name: "Release" }).click();
  const dialog = page.getByRole("dialog", { name: "Confirm it's you" });
  await dialog.getByLabel("Password", { exact: true }).fill(account.password);
  await dialog.getByRole("button", { name: "Confirm" }).click();
  await expect(card).toHaveClass("card");
  await expect(card.getByRole("heading")).toHaveText("Kill switch: off");
  await expect(notice).toHaveCount(0);
});

test("an impossible limit is refused before the password is asked for, at its field", async ({ page, request }) => {
  const account = await createAccount(request, { tag: "risk-check-first" });
  await openRiskPanel(page, account);
  const positions = page.getByLabel("Max open positions");
  const save = page.getByRole("button", { name: "Save limits" });
  const dialog = page.getByRole("dialog", { name: "Confirm it's you" });

  await positions.fill("0");
  await save.click();
  await expect(page.getByRole("alert")).toHaveText("Max open positions must be from 1 to 1000.");
  await expect(dialog).toHaveCount(0);
  await expect(positions).toHaveAttribute("aria-invalid", "true");
  await expect(positions).toBeFocused();
  await expect(positions).toHaveAccessibleDescription("Max open positions must be from 1 to 1000.");

  // Corrected, the limits are acceptable, and now the password is asked for.
  await positions.fill("4");
  await expect(positions).not.toHaveAttribute("aria-invalid", "true");
  await save.click();
  await expect(dialog).toBeVisible();
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await expect(page.getByRole("alert")).toHaveText("Cancelled");
});

test("a risk panel that cannot reach the service says so and loads on Retry", async ({ page, request }) => {
  const account = await createAccount(request, { tag: "risk-offline" });
  await page.goto("/");
  await signInThroughPage(page, account);
  let refusing = true;
  await page.route(`${serviceUrl()}/api/v1/risk`, (route) =>
    refusing && route.request().method() === "GET" ? route.abort("connectionrefused") : route.continue(),
  );
  await navButton(page, "Settings").click();
  await expect(page.getByRole("alert")).toHaveText(
    "Cannot reach the trading service. Check your connection and try again.",
  );
  await expect(page.getByLabel("Trading window start (NY)")).toHaveCount(0);

  refusing = false;
  await page.getByRole("button", { name: "Retry" }).click();
  await expect(page.getByText(/^Kill switch: /)).toBeVisible();
  await expect(page.getByLabel("Trading window start (NY)")).not.toHaveValue("");
  await expect(page.getByRole("alert")).toHaveCount(0);
});
