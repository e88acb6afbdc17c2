import { expect, test } from "@playwright/test";
import { join } from "node:path";
import { createAccount, navButton, signInThroughPage } from "./support/auth";

// Screenshots of the signed-in frame at the smallest, the first and a wide window size,
// in both themes, for a person to look at. Runs only when asked:
//   SELMORA_FRAME_SHOTS=/tmp/shots scripts/test-e2e build app/screenshots.spec.ts
const out = process.env.SELMORA_FRAME_SHOTS;

test.skip(!out, "set SELMORA_FRAME_SHOTS to a directory to take the frame's screenshots");

const SIZES = [
  [900, 600],
  [1200, 800],
  [1400, 900],
] as const;

for (const theme of ["dark", "light"] as const) {
  test(`frame screenshots, ${theme}`, async ({ page, request }) => {
    test.setTimeout(120_000);
    const account = await createAccount(request, { tag: `shots-${theme}` });
    await page.addInitScript((chosen) => localStorage.setItem("corv_theme", chosen), theme);
    await page.setViewportSize({ width: 1200, height: 800 });
    await page.goto("/");
    await signInThroughPage(page, account);
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await navButton(page, "Home").click();
      await expect(page.getByRole("group", { name: "Market indexes" })).toBeVisible();
      await page.screenshot({ path: join(out!, `frame-${theme}-${width}x${height}.png`) });
      await navButton(page, "Settings").click();
      await expect(page.getByRole("button", { name: "Save limits" })).toBeVisible();
      await page.screenshot({ path: join(out!, `settings-${theme}-${width}x${height}.png`) });
    }
  });
}

for (const theme of ["dark", "light"] as const) {
  test(`plan and security screenshots, ${theme}`, async ({ page, request }) => {
    test.setTimeout(120_000);
    const account = await createAccount(request, { tag: `shots-plans-${theme}` });
    await page.addInitScript((chosen) => localStorage.setItem("corv_theme", chosen), theme);
    await page.goto("/");
    await signInThroughPage(page, account);
    for (const [width, height] of [
      [900, 600],
      [1920, 1080],
    ] as const) {
      await page.setViewportSize({ width, height });
      await navButton(page, "Plan").click();
      await expect(page.getByRole("heading", { name: "Ultra", level: 2 })).toBeVisible();
      await page.screenshot({ path: join(out!, `plans-${theme}-${width}x${height}.png`), fullPage: true });
      await navButton(page, "Settings").click();
      await page.getByRole("tab", { name: "Security" }).click();
      await expect(page.getByRole("heading", { name: "Wallet protection" })).toBeVisible();
      await page.screenshot({ path: join(out!, `security-${theme}-${width}x${height}.png`), fullPage: true });
      await page.getByRole("tab", { name: "Telegram approvals" }).click();
      await page.getByRole("button", { name: "Connect Telegram" }).click();
      await expect(page.locator(".alert.info code")).toBeVisible();
      await page.screenshot({ path: join(out!, `telegram-${theme}-${width}x${height}.png`) });
    }
  });
}
