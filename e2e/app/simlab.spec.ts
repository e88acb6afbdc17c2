// The Sim Lab against the demo service: the operator's first run, a new made-up market, a
// stock's chart with the bot's marks, the service's refusals (bounds, non-operators), and axe
// in both themes. With SELMORA_SIMLAB_SHOTS set to a directory it also saves screenshots at
// 900 × 600 and 1920 × 1080 for a person to look at.
import { join } from "node:path";
import { expect, test, type Page } from "@playwright/test";
import { OPERATOR_ACCOUNT, PRO_ACCOUNT, accessToken, navButton, signInThroughPage } from "./support/auth";
import { expectAccessible } from "./support/axe";
import { serviceUrl } from "./support/service";

const shots = process.env.SELMORA_SIMLAB_SHOTS;

async function openSimLab(page: Page) {
  await page.goto("/");
  await signInThroughPage(page, OPERATOR_ACCOUNT);
  await navButton(page, "Sim Lab").click();
  await expect(page.getByRole("heading", { level: 1 })).toHaveText("Sim Lab");
  await expectRunDone(page);
}

async function expectRunDone(page: Page) {
  await expect(page.getByRole("button", { name: "Run the bot" })).toBeEnabled({ timeout: 25_000 });
  await expect(page.getByRole("heading", { name: /^Every trade \(\d+/ })).toBeVisible();
}

const stocksTable = (page: Page) => page.getByRole("region", { name: "The made-up stocks" });
const firstTicker = async (page: Page) => (await stocksTable(page).locator("tbody tr td b").first().textContent()) ?? "";

test("runs the made-up market, a new one, and a stock's chart with its marks", async ({ page }) => {
  const runs: unknown[] = [];
  const charts: unknown[] = [];
  page.on("request", (r) => {
    if (r.url().endsWith("/api/v1/sim/run")) runs.push(r.postDataJSON());
    if (r.url().endsWith("/api/v1/sim/chart")) charts.push(r.postDataJSON());
  });
  await openSimLab(page);
  expect(runs).toEqual([
    {
      strategy: "selmora_core", capital: 3500000, n_stocks: 12, years: 4, seed: 7,
      risk_pct: 1, style: "take_profits", park_idle: true, market_filter: false,
    },
  ]);
  await expect(page.locator(".kpi")).toHaveCount(6);
  await expect(page.locator("ul.review li").first()).toContainText("the whole fake market");
  await expect(stocksTable(page).locator("tbody tr")).toHaveCount(12);
  await expect(page.getByRole("region", { name: "Bot vs owning the whole fake market" }).locator(".lw canvas").first()).toBeVisible();
  const marketSeven = await firstTicker(page);

  // The same number makes the same market; a new number another one.
  await page.getByRole("button", { name: "New made-up market" }).click();
  await expectRunDone(page);
  const seed = Number(await page.getByLabel("Market number").inputValue());
  expect(seed).toBeGreaterThanOrEqual(1);
  expect(seed).toBeLessThanOrEqual(999999);
  expect(runs.at(-1)).toMatchObject({ seed });
  expect(await firstTicker(page)).not.toBe(marketSeven);

  // Edited inputs after the run do not reach the chart request: it asks for the market on screen.
  await page.getByLabel("Years").fill("9");
  const ticker = await firstTicker(page);
  await stocksTable(page).locator("tbody tr").first().click();
  const card = page.getByRole("region", { name: `${ticker} chart` });
  await expect(card.locator(".lw canvas").first()).toBeVisible({ timeout: 20_000 });
  expect(charts).toEqual([expect.objectContaining({ seed, years: 4, symbol: ticker })]);
  await expect(stocksTable(page).locator("tbody tr.sel")).toHaveCount(1);

  // An emptied field is sent and refused by the service; the result stays.
  await page.getByLabel("Years").fill("");
  await page.getByRole("button", { name: "Run the bot" }).click();
  await expect(page.locator(".alert.err")).toContainText("years");
  expect(runs.at(-1)).toMatchObject({ years: 0 });
  await expect(stocksTable(page).locator("tbody tr")).toHaveCount(12);
});

test("the service refuses anyone but an operator, and out-of-bounds runs", async ({ request }) => {
  const pro = await accessToken(request, PRO_ACCOUNT);
  const refused = await request.post(`${serviceUrl()}/api/v1/sim/run`, {
    headers: { Authorization: `Bearer ${pro}` },
    data: { seed: 7 },
  });
  expect(refused.status()).toBe(403);
  const operator = await accessToken(request, OPERATOR_ACCOUNT);
  const tooMany = await request.post(`${serviceUrl()}/api/v1/sim/run`, {
    headers: { Authorization: `Bearer ${operator}` },
    data: { n_stocks: 31 },
  });
  expect(tooMany.status()).toBe(422);
  expect(JSON.stringify(await tooMany.json())).toContain("n_stocks must be between 4 and 30");
});

for (const theme of ["dark", "light"] as const) {
  test(`Sim Lab passes axe with a chart open, ${theme} theme`, async ({ page }) => {
    // axe reads every cell of the 200-trade table: slower than most views on a loaded machine.
    test.setTimeout(90_000);
    await page.addInitScript((value) => localStorage.setItem("corv_theme", value), theme);
    await openSimLab(page);
    await expect(page.locator("html")).toHaveAttribute("data-theme", theme);
    const ticker = await firstTicker(page);
    await stocksTable(page).locator("tbody tr").first().click();
    await expect(page.getByRole("region", { name: `${ticker} chart` }).locator(".lw canvas").first()).toBeVisible({
      timeout: 20_000,
    });
    await expectAccessible(page, `Sim Lab (${theme})`);
    if (!shots) return;
    for (const [width, height] of [
      [900, 600],
      [1920, 1080],
    ] as const) {
      await page.setViewportSize({ width, height });
      await page.screenshot({ path: join(shots, `simlab-${theme}-${width}x${height}.png`) });
      await page.screenshot({ path: join(shots, `simlab-${theme}-${width}x${height}-full.png`), fullPage: true });
    }
  });
}
