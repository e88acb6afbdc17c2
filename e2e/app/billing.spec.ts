import { expect, test, type Page } from "@playwright/test";
import { accessToken, createAccount, navButton, signInThroughPage } from "./support/auth";
import { expectAccessible } from "./support/axe";
import { serviceGet } from "./support/service";
import { intervalsOf, watchIntervals } from "./support/timers";

async function openPlans(page: Page, tag: string, request: Parameters<typeof createAccount>[0]) {
  const account = await createAccount(request, { tag });
  await page.goto("/");
  await signInThroughPage(page, account);
  await navButton(page, "Plan").click();
  await expect(page.getByRole("heading", { name: "Max", level: 2 })).toBeVisible();
  return account;
}

const card = (page: Page, plan: string) => page.getByRole("region", { name: plan });

/** Presses a pay button, then a button of the sandbox page that opens in a popup. */
async function payInPopup(page: Page, plan: string, button: string, pageButton: "Pay" | "Cancel" | "Approve") {
  const popup = page.waitForEvent("popup");
  await card(page, plan).getByRole("button", { name: button }).click();
  const provider = await popup;
  await provider.getByRole("button", { name: pageButton }).click();
  await expect(provider.getByRole("status")).toBeVisible();
  await provider.close();
}

test("pay with card in the provider's popup, see the plan change, then change plan and read the history", async ({
  page,
  request,
}) => {
  test.setTimeout(60_000);
  const account = await openPlans(page, "plans-card", request);
  await payInPopup(page, "Max", "Pay with card", "Pay");
  await expect(page.getByRole("status").filter({ hasText: "You are now on Max. Thank you!" })).toBeVisible({
    timeout: 15_000,
  });
  await expect(card(page, "Max").getByText("your plan")).toBeVisible();
  const token = await accessToken(request, account);
  expect((await serviceGet<{ features: { walk_forward: boolean } }>(request, token, "/api/v1/me")).features.walk_forward).toBe(true);

  // A subscriber changes plan after a plain question; nothing moves on "Cancel".
  await card(page, "Ultra").getByRole("button", { name: "Upgrade to Ultra" }).click();
  const question = page.getByRole("dialog", { name: "Change to Ultra?" });
  await question.getByRole("button", { name: "Cancel" }).click();
  await expect(card(page, "Max").getByText("your plan")).toBeVisible();
  await card(page, "Ultra").getByRole("button", { name: "Upgrade to Ultra" }).click();
  await question.getByRole("button", { name: "Change to Ultra" }).click();
  await expect(page.getByRole("status")).toHaveText(
    "You are now on Ultra. The difference was charged or credited by your payment provider.",
  );

  // The history loads with the view: come back to it.
  await navButton(page, "Settings").click();
  await navButton(page, "Plan").click();
  const history = page.getByRole("region", { name: "Billing history" });
  await expect(history.getByRole("cell", { name: "Subscription started (Max)" })).toBeVisible();
  await expect(history.getByRole("cell", { name: "Plan changed (Max to Ultra)" })).toBeVisible();
  await expect(history.getByRole("cell", { name: "49.00 USD" })).toBeVisible();
  await expect(history.getByRole("heading", { name: "Invoices" })).toBeVisible();
  await expect(history.getByRole("link", { name: "View" })).toHaveCount(2);
  await expect(page.getByRole("button", { name: "Manage or cancel (card)" })).toBeVisible();
});

test("a cancelled PayPal checkout changes nothing; a paid one can stop renewing", async ({ page, request }) => {
  test.setTimeout(60_000);
  await openPlans(page, "plans-paypal", request);
  await payInPopup(page, "Pro", "Pay with PayPal", "Cancel");
  await expect(page.getByRole("status")).toHaveText("The payment was cancelled on the payment page.", {
    timeout: 15_000,
  });
  await expect(page.getByText("your plan")).toHaveCount(0);

  await payInPopup(page, "Pro", "Pay with PayPal", "Pay");
  await expect(page.getByRole("status")).toHaveText("You are now on Pro. Thank you!", { timeout: 15_000 });
  await page.getByRole("button", { name: "Stop PayPal renewal" }).click();
  await page.getByRole("dialog", { name: "Stop PayPal renewal?" }).getByRole("button", { name: "Stop renewal" }).click();
  await expect(page.getByRole("status")).toHaveText(/^Renewal stopped\. Your plan stays until .+\.$/);
  await expect(page.getByRole("button", { name: "Stop PayPal renewal" })).toHaveCount(0);
});

test("the confirmation poll is one timer and stops when the view is left", async ({ page, request }) => {
  await watchIntervals(page);
  await openPlans(page, "plans-poll", request);
  const popup = page.waitForEvent("popup");
  await card(page, "Pro").getByRole("button", { name: "Pay with card" }).click();
  await (await popup).close();
  await expect(page.getByRole("status")).toHaveText(/^Complete the payment in the window that opened/);
  expect(await intervalsOf(page, 4000)).toBe(1);
  await expect(card(page, "Max").getByRole("button", { name: "Pay with card" })).toBeDisabled();
  await navButton(page, "Settings").click();
  // A view's effects are cleaned up just after it leaves the screen, not within the click.
  await expect.poll(() => intervalsOf(page, 4000)).toBe(0);
});

for (const theme of ["dark", "light"] as const) {
  test(`the plans view passes axe, ${theme} theme`, async ({ page, request }) => {
    await page.addInitScript((value) => localStorage.setItem("corv_theme", value), theme);
    await openPlans(page, `plans-axe-${theme}`, request);
    await expectAccessible(page, `plans, ${theme}`);
  });
}
