import { expect, test, type Page } from "@playwright/test";
import { join } from "node:path";
import { PRO_ACCOUNT, createAccount, navButton, signInThroughPage } from "./support/auth";
import { expectAccessible } from "./support/axe";

const card = (page: Page, plan: string) => page.getByRole("region", { name: plan });

test("Home keeps its three account figures in a row at the narrowest window; Results' labels read whole", async ({
  page,
}) => {
  await page.setViewportSize({ width: 900, height: 600 });
  await page.goto("/");
  await signInThroughPage(page, PRO_ACCOUNT);
  const tiles = page.locator(".home .tiles3 > .card");
  await expect(tiles).toHaveCount(3);
  const tops = await tiles.evaluateAll((cards) => cards.map((c) => Math.round(c.getBoundingClientRect().top)));
  expect(new Set(tops).size, `tops ${tops.join(", ")}`).toBe(1);

  await page.setViewportSize({ width: 1200, height: 800 });
  await navButton(page, "Results").click();
  const labels = page.locator(".results-kpis .kpi .l");
  await expect(labels.filter({ hasText: "Sharpe (daily, annualized)" })).toBeVisible();
  const cut = await labels.evaluateAll((all) =>
    all.filter((l) => l.scrollWidth > l.clientWidth).map((l) => l.textContent ?? ""),
  );
  expect(cut).toEqual([]);
});

test("a payment that opened no window can be copied, opened again or given up", async ({ page, request }) => {
  const account = await createAccount(request, { tag: "pay-page" });
  await page.goto("/");
  await signInThroughPage(page, account);
  await navButton(page, "Plan").click();
  const popup = page.waitForEvent("popup");
  await card(page, "Pro").getByRole("button", { name: "Pay with card" }).click();
  await (await popup).close();
  await expect(page.getByRole("status")).toHaveText(/^Complete the payment in the window that opened/);
  const address = page.getByRole("textbox", { name: /payment page/ });
  await expect(address).toHaveValue(/^https?:\/\//);
  await expect(card(page, "Max").getByRole("button", { name: "Pay with card" })).toBeDisabled();
  await expectAccessible(page, "plans, waiting for a payment");

  const again = page.waitForEvent("popup");
  await page.getByRole("button", { name: "Open again" }).click();
  const reopened = await again;
  const wanted = await address.inputValue();
  await expect.poll(() => reopened.url()).toBe(wanted);
  await reopened.close();

  await page.getByRole("button", { name: "Cancel" }).click();
  await expect(address).toHaveCount(0);
  await expect(page.getByRole("status")).toHaveCount(0);
  await expect(card(page, "Max").getByRole("button", { name: "Pay with card" })).toBeEnabled();
});

// The views changed here, at the narrowest and a wide window, in both themes, for a person to
// look at. Runs only when asked: SELMORA_FRAME_SHOTS=/tmp/shots scripts/test-e2e build app/details.spec.ts
const out = process.env.SELMORA_FRAME_SHOTS;
for (const theme of ["dark", "light"] as const) {
  test(`screenshots of the held notice, risk errors, plans and results, ${theme}`, async ({ page, request }) => {
    test.skip(!out, "set SELMORA_FRAME_SHOTS to a directory to take the screenshots");
    test.setTimeout(180_000);
    const account = await createAccount(request, { tag: `shots-details-${theme}` });
    await page.addInitScript((chosen) => localStorage.setItem("corv_theme", chosen), theme);
    await page.goto("/");
    await signInThroughPage(page, account);
    await navButton(page, "Settings").click();
    await page.getByRole("button", { name: "STOP new orders" }).click();
    await expect(page.locator(".held-notice")).toBeVisible();
    for (const [width, height] of [
      [900, 600],
      [1920, 1080],
    ] as const) {
      await page.setViewportSize({ width, height });
      const shot = (name: string) =>
        page.screenshot({ path: join(out!, `${name}-${theme}-${width}x${height}.png`), fullPage: true });
      await navButton(page, "Home").click();
      await expect(page.locator(".held-notice")).toBeVisible();
      await shot("home-held");
      await navButton(page, "Plan").click();
      const popup = page.waitForEvent("popup");
      await card(page, "Max").getByRole("button", { name: "Pay with card" }).click();
      await (await popup).close();
      await expect(page.getByRole("textbox", { name: /payment page/ })).toBeVisible();
      await shot("plans-waiting");
      await page.getByRole("button", { name: "Cancel" }).click();
      await navButton(page, "Results").click();
      await expect(page.getByRole("heading", { level: 1 })).toHaveText("Results");
      await shot("results");
      await navButton(page, "Settings").click();
      await page.getByLabel("Max open positions").fill("-2");
      await page.getByLabel("Trading window end (NY)").fill("08:00");
      await page.getByRole("button", { name: "Save limits" }).click();
      const dialog = page.getByRole("dialog", { name: "Confirm it's you" });
      const refused = page.locator(".hint.err").first();
      await expect(dialog.or(refused)).toBeVisible();
      if (await dialog.isVisible()) {
        await dialog.getByLabel("Password", { exact: true }).fill(account.password);
        await dialog.getByRole("button", { name: "Confirm" }).click();
      }
      await expect(refused).toBeVisible();
      await shot("risk-errors");
    }
  });
}
