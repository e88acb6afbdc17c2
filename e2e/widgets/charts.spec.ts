import { expect, test, type Page } from "@playwright/test";
import { startFixture } from "./fixtureServer";

// The chart widgets in a real Chromium: they must draw their series on canvas,
// in both themes, without a console error.

let fixture: { url: string; close: () => Promise<void> };

test.beforeAll(async () => {
  test.setTimeout(120_000);
  fixture = await startFixture();
});

test.afterAll(async () => {
  await fixture?.close();
});

/** Pixels of the section's canvases within a small distance of the token's colour. */
async function pixelsOf(page: Page, section: string, token: string): Promise<number> {
  return page.evaluate(
    ([name, tokenName]) => {
      const hex = getComputedStyle(document.documentElement).getPropertyValue(tokenName).trim();
      const want = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
      let count = 0;
      const canvases = document.querySelectorAll<HTMLCanvasElement>(`section[aria-label="${name}"] .lw canvas`);
      for (const canvas of canvases) {
        if (canvas.width === 0 || canvas.height === 0) continue;
        const context = canvas.getContext("2d");
        if (!context) continue;
        const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
        for (let i = 0; i < data.length; i += 4) {
          if (data[i + 3]! < 250) continue;
          const d = Math.abs(data[i]! - want[0]!) + Math.abs(data[i + 1]! - want[1]!) + Math.abs(data[i + 2]! - want[2]!);
          if (d < 24) count += 1;
        }
      }
      return count;
    },
    [section, token] as const,
  );
}

for (const theme of ["dark", "light"]) {
  test(`draws the price and line charts in the ${theme} theme`, async ({ page }) => {
    const problems: string[] = [];
    page.on("console", (message) => {
      if (message.type() === "error") problems.push(`${message.text()} (${message.location().url})`);
    });
    page.on("pageerror", (error) => problems.push(String(error)));

    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(`${fixture.url}widgets.html?theme=${theme}`);

    const price = page.getByRole("figure", { name: "Price chart with moving averages, Bollinger Bands and volume" });
    await expect(price).toHaveCount(1);
    await expect(price).toHaveCSS("height", "360px");
    await expect(page.getByRole("figure", { name: "Chart: Bot, S&P 500" })).toHaveCount(1);
    await expect(page.getByRole("figure", { name: "Chart: Drawdown" })).toHaveCount(1);

    // Rising candles in --good, the first line series in --c1, the drawdown area in --bad.
    await expect.poll(() => pixelsOf(page, "Price chart", "--good")).toBeGreaterThan(200);
    await expect.poll(() => pixelsOf(page, "Line chart", "--c1")).toBeGreaterThan(200);
    await expect.poll(() => pixelsOf(page, "Drawdown", "--bad")).toBeGreaterThan(100);

    // The vector widgets resolve their tokens in the page.
    const diagonal = page.locator("table.heat tbody tr").first().locator("td").first();
    await expect(diagonal).toHaveText("1.00");
    const [cell, panel] = await diagonal.evaluate((td) => [
      getComputedStyle(td).backgroundColor,
      getComputedStyle(document.documentElement).getPropertyValue("--panel2").trim(),
    ]);
    expect(cell).not.toBe("rgba(0, 0, 0, 0)");
    expect(cell).not.toBe(panel);
    const tallest = await page.locator('svg[aria-label="Histogram of daily returns"] rect').nth(6).boundingBox();
    expect(tallest!.height).toBeGreaterThan(100);

    expect(problems).toEqual([]);
  });
}
