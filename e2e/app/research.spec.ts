// Check a stock and Test a strategy against the demo service's engine: a ticker analysed
// with its charts, an unknown ticker, every Lab mode run by a plan that has it, the
// modes a plan lacks prompted for (and refused by the service too), and axe on both
// views in both themes.
import { expect, test, type APIRequestContext, type Page } from "@playwright/test";
import {
  FREE_ACCOUNT,
  OPERATOR_ACCOUNT,
  PRO_ACCOUNT,
  accessToken,
  navButton,
  signInThroughPage,
  type Account,
} from "./support/auth";
import { expectAccessible } from "./support/axe";
import { serviceUrl } from "./support/service";

const LAB_BODY = {
  strategy: "selmora_core",
  symbols: ["AAPL", "MSFT"],
  range: "1y",
  initial_capital: 100000,
  cost_bps: 1,
  slippage_bps: 5,
  risk_per_trade_pct: 1,
  params: {},
};

async function signIn(page: Page, account: Account) {
  await page.goto("/");
  await signInThroughPage(page, account);
}

function tile(page: Page, label: string) {
  return page.locator(".kpi").filter({ has: page.locator(".l", { hasText: label }) });
}

/** Canvas charts drawn inside a region: lightweight-charts paints into canvases under `.lw`. */
function canvases(scope: ReturnType<Page["locator"]>) {
  return scope.locator(".lw canvas");
}

async function openLab(page: Page) {
  await navButton(page, "Test a strategy").click();
  // The strategy list has arrived once the default strategy's card shows.
  await expect(page.getByRole("region", { name: "Strategy: Selmora Core" })).toBeVisible();
}

async function run(page: Page) {
  await page.getByRole("button", { name: "Run", exact: true }).click();
  await expect(page.getByRole("button", { name: "Run", exact: true })).toBeEnabled({ timeout: 25_000 });
}

test("Check a stock analyses a ticker with its charts, a typed one, and refuses an unknown one", async ({ page }) => {
  await signIn(page, OPERATOR_ACCOUNT);
  await navButton(page, "Check a stock").click();
  await expect(page.getByRole("heading", { level: 1 })).toHaveText("Check a stock");
  await expect(page.getByLabel("Ticker", { exact: true })).toHaveValue("AAPL");
  await expect(tile(page, "AAPL close")).toBeVisible({ timeout: 20_000 });
  await expect(page.getByText(/^\d+ daily bars · as of \d{4}-\d{2}-\d{2}$/)).toBeVisible();

  const chart = page.getByRole("region", { name: /AAPL price, moving averages/ });
  // Price with volume, RSI and MACD.
  await expect(chart.getByRole("figure")).toHaveCount(3);
  expect(await canvases(chart).count()).toBeGreaterThan(2);
  await expect(page.getByRole("heading", { name: /Selmora Core: layered decision/ })).toBeVisible();
  await expect(page.locator("li.layer").last()).toContainText("Risk engine");
  await expect(page.getByRole("heading", { name: "Return distribution (3 years)" })).toBeVisible();
  await expect(page.getByRole("img", { name: "Histogram of daily returns" })).toBeVisible();
  await expect(page.getByText("Free plan: core indicators only.")).toHaveCount(0);

  await page.getByLabel("Ticker", { exact: true }).fill("  msft ");
  await page.getByRole("button", { name: "Analyze" }).click();
  await expect(tile(page, "MSFT close")).toBeVisible({ timeout: 20_000 });
  await expect(page.getByLabel("Ticker", { exact: true })).toHaveValue("MSFT");

  await page.getByLabel("Ticker", { exact: true }).fill("ZZZQX");
  await page.getByRole("button", { name: "Analyze" }).click();
  await expect(page.getByRole("alert")).toHaveText(/ZZZQX/);
  await expect(page.locator(".kpi")).toHaveCount(0);
  // The field keeps what was typed, for another try.
  await expect(page.getByLabel("Ticker", { exact: true })).toHaveValue("ZZZQX");
});

test("Check a stock on the free plan prompts for the advanced statistics", async ({ page }) => {
  await signIn(page, FREE_ACCOUNT);
  await navButton(page, "Check a stock").click();
  await expect(tile(page, "AAPL close")).toBeVisible({ timeout: 20_000 });
  await expect(page.getByText(/^Advanced statistics \(return distribution.*is part of the Max plan\./)).toBeVisible();
  await expect(page.getByText("Free plan: core indicators only.")).toBeVisible();
  await expect(page.getByRole("heading", { name: "Models" })).toHaveCount(0);
});

test("every Lab mode runs for a plan that has it and draws its result", async ({ page }) => {
  await signIn(page, OPERATOR_ACCOUNT);
  await openLab(page);
  await page.getByLabel(/^Symbols/).fill("AAPL, MSFT, JPM");

  await run(page);
  const header = page.getByRole("region", { name: /^Selmora Core/ }).first();
  await expect(page.locator(".verdict")).toHaveCount(1);
  await expect(page.locator(".kpi .l", { hasText: "Total return" })).toBeVisible();
  const equity = page.getByRole("region", { name: "Equity curve" });
  await expect(equity.getByRole("figure")).toHaveCount(2);
  expect(await canvases(equity).count()).toBeGreaterThan(1);
  await expect(page.getByRole("heading", { name: /^Trades \d+ shown/ })).toBeVisible();
  await expect(header).toBeVisible();

  await page.getByRole("tab", { name: "Walk-forward (out of sample)" }).click();
  await expect(page.locator(".verdict")).toHaveCount(0);
  await page.getByLabel("History").selectOption("5y_daily");
  await run(page);
  await expect(page.getByRole("heading", { name: /^Out-of-sample result/ })).toBeVisible();
  await expect(page.getByRole("row", { name: /Test \(never seen\)/ })).toBeVisible();
  await expect(page.getByRole("region", { name: "Test-period equity curve" })).toBeVisible();

  await page.getByRole("tab", { name: "Compare strategies" }).click();
  await run(page);
  await expect(page.getByRole("heading", { name: "Strategy comparison" })).toBeVisible();
  await expect(page.getByRole("region", { name: "Comparison table" }).getByRole("row")).toHaveCount(5);

  await page.getByRole("tab", { name: "Monte Carlo" }).click();
  await run(page);
  await expect(page.getByRole("heading", { name: "Monte Carlo: 1000 resampled histories" })).toBeVisible();

  await page.getByRole("tab", { name: "Correlation" }).click();
  await run(page);
  await expect(page.getByRole("heading", { name: "Correlation of daily returns" })).toBeVisible();
  await expect(page.locator("table.heat tbody tr")).toHaveCount(3);

  // Each mode kept its own result.
  await page.getByRole("tab", { name: "Backtest" }).click();
  await expect(page.getByRole("region", { name: "Equity curve" })).toBeVisible();

  // An emptied starting capital is sent as 0 and the service's reason is shown.
  await page.getByLabel("Starting capital ($)").fill("");
  await page.getByRole("button", { name: "Run", exact: true }).click();
  await expect(page.getByRole("alert")).toHaveText("Starting capital must be above 0.");
  await expect(page.getByRole("region", { name: "Equity curve" })).toBeVisible();
});

async function refused(request: APIRequestContext, token: string, path: string, body: unknown = LAB_BODY) {
  const answer = body
    ? await request.post(`${serviceUrl()}${path}`, { data: body, headers: { Authorization: `Bearer ${token}` } })
    : await request.get(`${serviceUrl()}${path}`, { headers: { Authorization: `Bearer ${token}` } });
  expect(answer.status(), `${path}: ${await answer.text()}`).toBe(403);
  return ((await answer.json()) as { detail: { error: string } }).detail.error;
}

for (const [plan, account] of [
  ["pro", PRO_ACCOUNT],
  ["free", FREE_ACCOUNT],
] as const) {
  test(`the ${plan} plan runs a backtest and is prompted for the other modes, which the service refuses`, async ({
    page,
    request,
  }) => {
    await signIn(page, account);
    await openLab(page);
    await page.getByLabel(/^Symbols/).fill("AAPL");
    await run(page);
    await expect(page.getByRole("region", { name: "Equity curve" })).toBeVisible();

    for (const [mode, needs] of [
      ["Walk-forward (out of sample)", "Max"],
      ["Compare strategies", "Max"],
      ["Monte Carlo", "Ultra"],
      ["Correlation", "Max"],
    ] as const) {
      const tab = page.getByRole("tab", { name: `${mode} ${needs}` });
      await expect(tab.locator(".chip.plan")).toHaveText(needs);
      await tab.click();
      await expect(page.locator(".alert.info", { hasText: `${mode} is part of the ${needs} plan.` })).toBeVisible();
      await expect(page.getByRole("button", { name: "Run", exact: true })).toBeDisabled();
    }
    await expect(page.getByText("Default parameters. Custom parameters are part of the Max plan.")).toHaveCount(0);
    await page.getByRole("tab", { name: "Backtest" }).click();
    await expect(page.getByText("Default parameters. Custom parameters are part of the Max plan.")).toBeVisible();

    const token = await accessToken(request, account);
    expect(await refused(request, token, "/api/v1/quant/walk-forward")).toBe("upgrade_required");
    expect(
      await refused(request, token, "/api/v1/quant/compare", { ...LAB_BODY, strategies: ["selmora_core", "trend_ema"] }),
    ).toBe("upgrade_required");
    expect(await refused(request, token, "/api/v1/quant/monte-carlo?paths=1000")).toBe("upgrade_required");
    expect(await refused(request, token, "/api/v1/quant/correlation?symbols=AAPL%2CMSFT&range=1y", null)).toBe(
      "upgrade_required",
    );
    expect(await refused(request, token, "/api/v1/quant/backtest", { ...LAB_BODY, range: "10y" })).toMatch(
      /upgrade_required|limit_reached/,
    );
  });
}

for (const theme of ["dark", "light"] as const) {
  test(`both research views pass axe in the ${theme} theme`, async ({ page }) => {
    // Four full-page axe passes over long views, beside three runs.
    test.setTimeout(120_000);
    await page.addInitScript((value) => localStorage.setItem("corv_theme", value), theme);
    await signIn(page, OPERATOR_ACCOUNT);
    await navButton(page, "Check a stock").click();
    await expect(page.getByRole("heading", { name: "Models" })).toBeVisible({ timeout: 20_000 });
    await expectAccessible(page, `Check a stock, ${theme}`);

    await openLab(page);
    await run(page);
    await expect(page.getByRole("region", { name: "Equity curve" })).toBeVisible();
    await expectAccessible(page, `Test a strategy, backtest, ${theme}`);
    await page.getByRole("tab", { name: "Compare strategies" }).click();
    await run(page);
    await expect(page.getByRole("heading", { name: "Strategy comparison" })).toBeVisible();
    await expectAccessible(page, `Test a strategy, compare, ${theme}`);
    await page.getByRole("tab", { name: "Correlation" }).click();
    await run(page);
    await expect(page.locator("table.heat")).toBeVisible();
    await expectAccessible(page, `Test a strategy, correlation, ${theme}`);
  });

  test(`the Lab's upgrade prompts pass axe in the ${theme} theme`, async ({ page }) => {
    await page.addInitScript((value) => localStorage.setItem("corv_theme", value), theme);
    await signIn(page, FREE_ACCOUNT);
    await navButton(page, "Check a stock").click();
    await expect(tile(page, "AAPL close")).toBeVisible({ timeout: 20_000 });
    await expectAccessible(page, `Check a stock, free plan, ${theme}`);
    await openLab(page);
    await page.getByRole("tab", { name: "Monte Carlo Ultra" }).click();
    await expect(page.locator(".alert.info", { hasText: "Monte Carlo is part of the Ultra plan." })).toBeVisible();
    await expectAccessible(page, `Test a strategy, Monte Carlo prompt, ${theme}`);
  });
}
