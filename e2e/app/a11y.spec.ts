// Accessibility of the sign-in screen, the frame, Settings with the risk panel (also
// failed to load, and with a refused field) and the step-up dialog, in both colour themes: axe's WCAG 2.0/2.1 A and AA rules, and every
// serious or critical finding fails the test with its rule, target and summary.
import { expect, test } from "@playwright/test";
import { PASSWORD, navButton, openSignedIn, uniqueEmail } from "./support/auth";
import { serviceUrl } from "./support/service";
import { expectAccessible } from "./support/axe";

for (const theme of ["dark", "light"] as const) {
  test.describe(`${theme} theme`, () => {
    test.beforeEach(async ({ page }) => {
      await page.addInitScript((value) => localStorage.setItem("corv_theme", value), theme);
    });

    test("sign-in screen in both modes, with its messages", async ({ page }) => {
      await page.goto("/");
      await expect(page.locator("html")).toHaveAttribute("data-theme", theme);
      await expect(page.getByRole("heading", { name: "Welcome back" })).toBeVisible();
      await expectAccessible(page, "sign in");

      // A refusal in the err alert.
      await page.getByLabel("Email", { exact: true }).fill(uniqueEmail("a11y-nobody"));
      await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
      await page.getByRole("button", { name: "Sign in", exact: true }).click();
      await expect(page.locator(".alert.err")).toBeVisible();
      await expectAccessible(page, "sign in with a refusal");

      await page.getByRole("button", { name: "New here? Create an account" }).click();
      await expect(page.getByRole("heading", { name: "Create your account" })).toBeVisible();
      await expectAccessible(page, "create an account");

      // The ok alert and the development verify button.
      await page.getByLabel("Email", { exact: true }).fill(uniqueEmail("a11y-register"));
      await page.getByRole("checkbox").check();
      await page.getByRole("button", { name: "Create account" }).click();
      await expect(page.getByRole("button", { name: "Dev only: verify this email now" })).toBeVisible();
      await expectAccessible(page, "create an account, registered");
    });

    test("frame on Home, Settings with the risk panel, and the step-up dialog", async ({ page, request }) => {
      // Nine axe runs over the whole page.
      test.setTimeout(120_000);
      await openSignedIn(page, request, `a11y-${theme}`);
      await expect(page.locator("html")).toHaveAttribute("data-theme", theme);
      // The top bar fills in from the service; judge it with its index strip and market status.
      await expect(page.getByRole("group", { name: "Market indexes" })).toBeVisible();
      await expect(page.locator(".mkt")).toBeVisible();
      await expectAccessible(page, "frame on Home");

      // A first load that could not reach the service, with its Retry.
      const riskCall = `${serviceUrl()}/api/v1/risk`;
      await page.route(riskCall, (route) =>
        route.request().method() === "GET" ? route.abort("connectionrefused") : route.continue(),
      );
      await navButton(page, "Settings").click();
      await expect(page.getByRole("button", { name: "Retry" })).toBeVisible();
      await expectAccessible(page, "Settings, risk limits failed to load");
      await page.unroute(riskCall);
      await page.getByRole("button", { name: "Retry" }).click();

      const killSwitch = page.getByRole("region", { name: "Kill switch" });
      await expect(killSwitch).toBeVisible();
      await expectAccessible(page, "Settings, risk limits");

      // A refused limit, marked at its field.
      const positions = page.getByLabel("Max open positions");
      await positions.fill("0");
      await page.getByRole("button", { name: "Save limits" }).click();
      await expect(positions).toHaveAttribute("aria-invalid", "true");
      await expectAccessible(page, "Settings, a refused limit");
      await positions.fill("5");

      await killSwitch.getByRole("button", { name: "STOP new orders" }).click();
      await expect(killSwitch).toHaveClass("card danger");
      await expectAccessible(page, "Settings, kill switch engaged");

      await page.getByRole("button", { name: "Save limits" }).click();
      const dialog = page.getByRole("dialog", { name: "Confirm it's you" });
      await expect(dialog).toBeVisible();
      await expectAccessible(page, "step-up dialog");
      await dialog.getByLabel("Password", { exact: true }).fill("not-the-password-at-all");
      await dialog.getByRole("button", { name: "Confirm" }).click();
      await expect(dialog.getByRole("alert")).toBeVisible();
      await expectAccessible(page, "step-up dialog with a refusal");
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await expect(page.getByRole("alert")).toHaveText("Cancelled");
      await expectAccessible(page, "Settings with an error");

      await page.getByRole("tab", { name: "Account and plan" }).click();
      await expect(page.getByRole("region", { name: "Account and plan" })).toBeVisible();
      await expectAccessible(page, "Settings, account and plan");
    });

    test("market, news, intel and watchlists", async ({ page, request }) => {
      // Eight axe passes over long pages: more than the default budget on a loaded machine.
      test.setTimeout(120_000);
      await openSignedIn(page, request, `a11y-markets-${theme}`);
      await navButton(page, "Market").click();
      await expect(page.locator("section", { hasText: "Screener" }).locator("tbody tr").first()).toBeVisible();
      await expect(page.getByRole("heading", { name: "Upcoming market holidays" })).toBeVisible();
      await expectAccessible(page, "Market");

      await navButton(page, "News").click();
      await page.getByRole("textbox", { name: "Ticker" }).fill("AAPL");
      await page.getByRole("button", { name: "Collect intelligence" }).click();
      await expect(page.getByRole("button", { name: "Open AAPL in the engine" })).toBeVisible();
      await expectAccessible(page, "News, by stock");
      await page.getByRole("tab", { name: "Headlines and world markets" }).click();
      await expect(page.locator(".hero-news")).toBeVisible();
      await expectAccessible(page, "News, world finance");
      await page.getByRole("tab", { name: "Market wire" }).click();
      await expect(page.locator("ul.news li").first()).toBeVisible();
      await expectAccessible(page, "News, market wire");

      await navButton(page, "My stocks").click();
      await page.getByRole("textbox", { name: "Watchlist name" }).fill("Mine");
      await page.getByRole("textbox", { name: "Symbols" }).fill("AAPL KO VOD.L");
      await page.getByRole("button", { name: "Create" }).click();
      await expect(page.getByRole("region", { name: "Mine" }).locator("td", { hasText: "unsupported" })).toBeVisible();
      await page.getByRole("textbox", { name: "Watchlist name" }).fill("Over");
      await page.getByRole("button", { name: "Create" }).click();
      await expect(page.getByRole("alert")).toBeVisible();
      await expectAccessible(page, "My stocks with a refusal");
    });
  });
}
