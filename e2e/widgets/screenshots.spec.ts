import { test } from "@playwright/test";
import { join } from "node:path";
import { startFixture } from "./fixtureServer";

// Screenshots of the widget gallery in both themes, for a person to look at.
// Runs only when asked:
//   SELMORA_WIDGET_SHOTS=/tmp/shots npx playwright test widgets/screenshots.spec.ts
const out = process.env.SELMORA_WIDGET_SHOTS;

test.skip(!out, "set SELMORA_WIDGET_SHOTS to a directory to take the gallery's screenshots");

test("gallery screenshots", async ({ page }) => {
  test.setTimeout(180_000);
  const fixture = await startFixture();
  try {
    for (const theme of ["dark", "light"]) {
      for (const width of [1280, 940]) {
        await page.setViewportSize({ width, height: 900 });
        await page.goto(`${fixture.url}widgets.html?theme=${theme}`);
        await page.waitForSelector(".lw canvas");
        await page.waitForTimeout(600);
        await page.screenshot({ path: join(out!, `widgets-${theme}-${width}.png`), fullPage: true });
      }
    }
  } finally {
    await fixture.close();
  }
});
