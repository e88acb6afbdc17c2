import { expect, test, type Page } from "@playwright/test";
import { accessToken, navButton, openSignedIn } from "./support/auth";
import { serviceGet, serviceUrl } from "./support/service";

const header = (page: Page) => page.getByRole("main").getByRole("heading", { level: 1 });

test("market tiles, the chart for each period, holidays, and a screener row that opens the stock", async ({ page, request }) => {
  await openSignedIn(page, request, "markets-overview");
  await navButton(page, "Market").click();
  for (const label of ["S&P 500 · SPY", "Nasdaq 100 · QQQ", "Dow Jones · DIA", "Russell 2000 · IWM"])
    await expect(page.locator(".kpi", { hasText: label }).locator(".v")).toHaveText(/^\$\d+\.\d\d$/);
  await expect(page.locator(".kpi", { hasText: "Session" }).locator(".v")).toHaveText(/^(Open|Closed)$/);
  await expect(page.getByRole("heading", { name: "Upcoming market holidays" })).toBeVisible();

  for (const period of ["1mo", "1y", "6mo"]) {
    const histories = ["SPY", "QQQ", "DIA", "IWM"].map((symbol) =>
      page.waitForResponse((r) => r.url().includes(`/market/history/${symbol}?range=${period}`) && r.ok()),
    );
    await page.getByRole("button", { name: period, exact: true }).click();
    await Promise.all(histories);
    await expect(page.getByRole("button", { name: period, exact: true })).toHaveClass("on");
    await expect(page.locator(".card", { hasText: "Index performance" }).locator("canvas").first()).toBeVisible();
  }

  const screener = page.locator("section", { has: page.getByRole("heading", { name: "Screener" }) });
  await expect(screener.getByRole("button", { name: "momentum" })).toHaveClass("btn primary");
  await expect(screener.locator("tbody tr").first()).toBeVisible();
  const oversold = page.waitForResponse((r) => r.url().includes("/screener?preset=oversold&limit=20"));
  await screener.getByRole("button", { name: "low volatility" }).click();
  await screener.getByRole("button", { name: "oversold" }).click();
  const answer = (await (await oversold).json()) as { results: { symbol: string; rsi14: number }[] };
  await expect(screener.getByRole("button", { name: "oversold" })).toHaveClass("btn primary");
  // Whatever the low-volatility answer did, the table is the oversold one.
  const symbols = screener.locator("tbody tr td:first-child");
  if (answer.results.length === 0) await expect(screener.getByText("Nothing matches right now.")).toBeVisible();
  else await expect(symbols).toHaveText(answer.results.map((r) => r.symbol));

  await screener.getByRole("button", { name: "near 52w high" }).click();
  const first = screener.locator("tbody tr").first();
  await expect(first).toBeVisible();
  const symbol = (await first.locator("td").first().textContent()) ?? "";
  await first.click();
  await expect(header(page)).toHaveText("Check a stock");
  expect(symbol).toMatch(/^[A-Z.]+$/);
});

test("world news by region and search, the market wire and my watchlists feed", async ({ page, request }) => {
  const account = await openSignedIn(page, request, "markets-news");
  await navButton(page, "News").click();
  await page.getByRole("tab", { name: "Headlines and world markets" }).click();

  const regions = page.getByRole("tablist", { name: "Region" });
  await expect(regions.getByRole("tab", { name: "Europe" })).toBeVisible();
  await expect(page.locator(".hero-news")).toBeVisible();
  await expect(page.getByText(/^\d+ stories from \d+ outlets · overall tone /)).toBeVisible();
  // Stories open the service's own page in a new window, without opener or referrer.
  const hero = page.locator("a.hero-news");
  await expect(hero).toHaveAttribute("rel", "noopener noreferrer");
  await expect(hero).toHaveAttribute("href", new RegExp(`^${serviceUrl()}/news/story/`));

  await regions.getByRole("tab", { name: "Europe" }).click();
  await expect(regions.getByRole("tab", { name: "Europe" })).toHaveAttribute("aria-selected", "true");
  await expect(page.locator(".src").first()).toContainText("Selmora Europe");

  await page.getByRole("searchbox", { name: "Search headlines" }).fill("  zzzz-nothing  ");
  const searched = page.waitForResponse((r) => r.url().includes("q=zzzz-nothing"));
  await page.getByRole("button", { name: "Search" }).click();
  await searched;
  await expect(page.getByText("No stories match. Try another region or search.")).toBeVisible();

  const tabs = page.getByRole("tablist", { name: "News" });
  await tabs.getByRole("tab", { name: "Market wire" }).click();
  await expect(page.locator(".alert.info")).toContainText(/^\d+ headlines\. Overall tone /);
  await expect(page.locator("ul.news li").first()).toBeVisible();

  await tabs.getByRole("tab", { name: "My watchlists" }).click();
  await expect(page.getByText("Add stocks to a watchlist and their headlines show up here.")).toBeVisible();

  // With a watchlist, the feed is about its stocks, and a stock's button opens it.
  const token = await accessToken(request, account);
  const made = await request.post(`${serviceUrl()}/api/v1/watchlists`, {
    headers: { Authorization: `Bearer ${token}` },
    data: { name: "Feed", symbols: ["AAPL", "MSFT"] },
  });
  expect(made.status()).toBe(201);
  await tabs.getByRole("tab", { name: "Market wire" }).click();
  await tabs.getByRole("tab", { name: "My watchlists" }).click();
  const button = page.locator("ul.news li button").first();
  await expect(button).toHaveText(/^(AAPL|MSFT)$/);
  await button.click();
  await expect(header(page)).toHaveText("Check a stock");
});

test("a headline whose title carries markup shows it as text", async ({ page, request }) => {
  await page.route("**/api/v1/newsfeed?scope=market", (route) =>
    route.fulfill({
      json: {
        summary: { count: 1, mean_score: -0.2 },
        note: "n",
        items: [{ title: '<img src=x onerror="window.hacked=1"><b>Bold</b>', source: "S", published: "", score: -0.2, symbol: "MARKET" }],
      },
    }),
  );
  await openSignedIn(page, request, "markets-markup");
  await navButton(page, "News").click();
  await page.getByRole("tab", { name: "Headlines and world markets" }).click();
  await page.getByRole("tablist", { name: "News" }).getByRole("tab", { name: "Market wire" }).click();
  await expect(page.getByText('<img src=x onerror="window.hacked=1"><b>Bold</b>')).toBeVisible();
  await expect(page.locator("ul.news b")).toHaveCount(0);
  await expect(page.locator(".alert.info")).toHaveText("1 headlines. Overall tone leans negative (-0.20). n");
  expect(await page.evaluate(() => (window as unknown as { hacked?: number }).hacked)).toBeUndefined();
  await expect(page.locator("ul.news li button")).toHaveCount(0);
});

test("intel for a ticker with the bot's news check", async ({ page, request }) => {
  const account = await openSignedIn(page, request, "markets-intel");
  await navButton(page, "News").click();
  await page.getByRole("textbox", { name: "Ticker" }).fill("  nvda ");
  await page.getByRole("button", { name: "Collect intelligence" }).click();
  await expect(page.getByRole("button", { name: "Open NVDA in the engine" })).toBeVisible();
  const token = await accessToken(request, account);
  const signal = await serviceGet<{ blocks_buys: boolean }>(request, token, "/api/v1/newsfeed/signal/NVDA");
  await expect(page.locator(".kpi", { hasText: "Bot's news check" }).locator(".v")).toHaveText(
    signal.blocks_buys ? "Blocking buys" : "Not blocking",
  );
  await expect(page.locator(".chip", { hasText: /^selmora_wire: \d+ items$/ })).toBeVisible();
  await expect(page.locator(".chip", { hasText: /^X: not configured/ })).toBeVisible();

  await page.getByRole("textbox", { name: "Ticker" }).fill("NOPE");
  await page.getByRole("button", { name: "Collect intelligence" }).click();
  await expect(page.getByRole("alert")).toBeVisible();
  await expect(page.getByRole("button", { name: /in the engine$/ })).toHaveCount(0);

  await page.getByRole("textbox", { name: "Ticker" }).fill("NVDA");
  await page.getByRole("button", { name: "Collect intelligence" }).click();
  await page.getByRole("button", { name: "Open NVDA in the engine" }).click();
  await expect(header(page)).toHaveText("Check a stock");
});

test("create and delete watchlists with live quotes, up to the plan's limit", async ({ page, request }) => {
  await page.clock.install();
  await openSignedIn(page, request, "markets-watchlists");
  await navButton(page, "My stocks").click();
  await expect(page.getByText("No watchlists yet. Create one below.")).toBeVisible();

  await page.getByRole("textbox", { name: "Watchlist name" }).fill("Tech");
  await page.getByRole("textbox", { name: "Symbols" }).fill("aapl,  msft ,, VOD.L,");
  await page.getByRole("button", { name: "Create" }).click();
  const card = page.getByRole("region", { name: "Tech" });
  await expect(card.locator("tbody tr")).toHaveCount(3);
  await expect(card.locator("tbody tr").nth(0).locator("td").nth(1)).toHaveText(/^\$\d+\.\d\d$/);
  await expect(card.locator("tbody tr").nth(0).locator("td").nth(3)).toHaveText("NASDAQ");
  await expect(card.locator("tbody tr").nth(2).locator("td").nth(1)).toHaveText("—");
  await expect(card.locator("tbody tr").nth(2).locator("td").nth(3)).toHaveText("unsupported");
  await expect(page.getByRole("textbox", { name: "Watchlist name" })).toHaveValue("");

  // A new account is on the free plan: one list.
  await page.getByRole("textbox", { name: "Watchlist name" }).fill("Second");
  await page.getByRole("button", { name: "Create" }).click();
  await expect(page.getByRole("alert")).toHaveText("You've reached your plan's limit.");
  await expect(page.getByRole("textbox", { name: "Watchlist name" })).toHaveValue("Second");

  // The quotes are asked again by the 30-second refresh.
  const again = page.waitForRequest((r) => r.url().includes("/api/v1/market/quotes?symbols=AAPL,MSFT,VOD.L"));
  await page.clock.runFor(30_000);
  await again;

  await page.getByRole("region", { name: "Tech" }).getByRole("button", { name: "Delete" }).click();
  await expect(page.getByText("No watchlists yet. Create one below.")).toBeVisible();
});
