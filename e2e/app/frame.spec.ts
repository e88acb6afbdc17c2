import { expect, test } from "@playwright/test";
import {
  FREE_ACCOUNT,
  OPERATOR_ACCOUNT,
  accessToken,
  createAccount,
  mainNavigation,
  navButton,
  signInThroughPage,
} from "./support/auth";
import { pinClock, serviceGet } from "./support/service";

test("the chosen theme survives a reload", async ({ page, request }) => {
  const account = await createAccount(request, { tag: "theme" });
  await page.goto("/");
  await signInThroughPage(page, account);
  await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");

  const button = page.getByRole("button", { name: "Switch colour theme" });
  await expect(button).toHaveText("Switch to light");
  await button.click();
  await expect(page.locator("html")).toHaveAttribute("data-theme", "light");

  await page.reload();
  await expect(page.locator("html")).toHaveAttribute("data-theme", "light");
  await expect(page.getByRole("button", { name: "Switch colour theme" })).toHaveText("Back to Midnight Abyss");
  expect(await page.evaluate(() => localStorage.getItem("corv_theme"))).toBe("light");
});

test("only an operator sees the operator group", async ({ page }) => {
  const nav = mainNavigation(page);
  await page.goto("/");
  await signInThroughPage(page, OPERATOR_ACCOUNT);
  await expect(nav.getByRole("heading", { name: "Operator" })).toBeVisible();
  await expect(navButton(page, "Sim Lab")).toBeVisible();
  await navButton(page, "Admin").click();
  await expect(page.getByRole("heading", { level: 1 })).toHaveText("Admin");

  await page.getByRole("button", { name: "Sign out" }).click();
  await signInThroughPage(page, FREE_ACCOUNT);
  await expect(page.locator(".chip.plan")).toHaveText("free");
  for (const text of ["Operator", "Sim Lab", "Admin"]) await expect(nav.getByText(text, { exact: true })).toHaveCount(0);
  // The remembered Admin tab is not this account's: Home, not a blank frame.
  await expect(navButton(page, "Home")).toHaveAttribute("aria-current", "page");
  await expect(page.getByRole("group", { name: "Market indexes" })).toBeVisible();
});

test("signing out from Settings and back in returns to Settings", async ({ page, request }) => {
  const account = await createAccount(request, { tag: "return" });
  await page.goto("/");
  await signInThroughPage(page, account);
  await navButton(page, "Settings").click();
  await expect(page.getByRole("heading", { level: 1 })).toHaveText("Settings");
  await page.getByRole("button", { name: "Sign out" }).click();
  await expect(mainNavigation(page)).toHaveCount(0);
  await signInThroughPage(page, account);
  await expect(page.getByRole("heading", { level: 1 })).toHaveText("Settings");
  await expect(navButton(page, "Settings")).toHaveAttribute("aria-current", "page");
});

test.describe("top bar against the service's answers", () => {
  test.afterEach(async ({ request }) => pinClock(request, null));

  // A Wednesday mid-session and a Saturday, both in New York time.
  for (const [moment, now, status] of [
    ["open", "2026-12-09T16:00:00Z", "open"],
    ["closed", "2026-12-12T16:00:00Z", "closed"],
  ] as const) {
    test(`index strip and market status at a ${moment} moment`, async ({ page, request }) => {
      await pinClock(request, now);
      const account = await createAccount(request, { tag: `strip-${moment}` });
      const token = await accessToken(request, account);
      const calendar = await serviceGet<{ open_now: boolean; close: string; next_trading_day: string }>(
        request,
        token,
        "/api/v1/market/calendar",
      );
      const quotes = await serviceGet<Record<string, { price?: number; change_pct?: number; error?: string }>>(
        request,
        token,
        "/api/v1/market/indices",
      );
      expect(calendar.open_now).toBe(status === "open");

      await page.goto("/");
      await signInThroughPage(page, account);

      const market = page.locator(".mkt");
      await expect(market.locator("b")).toHaveClass(status);
      await expect(market).toHaveText(
        calendar.open_now
          ? `US market OPEN until ${calendar.close}`
          : `US market CLOSED · next session ${calendar.next_trading_day}`,
      );

      const names: Record<string, string> = { SPY: "S&P 500", QQQ: "Nasdaq 100", DIA: "Dow", IWM: "Small caps" };
      const expected = Object.entries(names)
        .filter(([symbol]) => typeof quotes[symbol]?.price === "number" && !quotes[symbol]?.error)
        .map(([symbol, name]) => {
          const quote = quotes[symbol] ?? {};
          const change = quote.change_pct ?? 0;
          return {
            text: `${symbol} ${name} $${(quote.price ?? 0).toFixed(2)} ${change >= 0 ? "+" : ""}${change.toFixed(2)}%`,
            trend: change >= 0 ? "up" : "down",
          };
        });
      expect(expected.length).toBeGreaterThan(0);
      const boxes = page.getByRole("group", { name: "Market indexes" }).locator(":scope > *");
      await expect(boxes).toHaveCount(expected.length);
      await expect(boxes).toHaveText(expected.map((e) => e.text));
      for (const [i, e] of expected.entries()) await expect(boxes.nth(i).locator(":scope > span").last()).toHaveClass(e.trend);
    });
  }
});
