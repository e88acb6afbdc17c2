// The page's side of the desktop program's channel, in Chromium with a stand-in channel on the
// page (the real one exists only inside the program's window; e2e/desktop drives that one):
// "Export CSV" hands the decision log's shown rows to it and says where they went, the
// notification switches are kept on the device, and without a channel neither is drawn.
import { expect, test, type Page } from "@playwright/test";
import { join } from "node:path";
import { PRO_ACCOUNT, navButton, signInThroughPage } from "./support/auth";
import { expectAccessible } from "./support/axe";

type Posted = { type: string; view?: string; columns?: string[]; rows?: unknown[][] };

/** A channel that records what the page posts and answers an export as saved. */
async function standInChannel(page: Page) {
  await page.addInitScript(() => {
    const posted: unknown[] = [];
    (window as unknown as { posted: unknown[] }).posted = posted;
    (window as unknown as { webkit: unknown }).webkit = {
      messageHandlers: {
        selmora: {
          postMessage: async (message: { type: string }) => {
            posted.push(JSON.parse(JSON.stringify(message)));
            return message.type === "export" ? "saved decision-log.csv" : "shown";
          },
        },
      },
    };
  });
}

async function openDecisionLog(page: Page) {
  await page.goto("/");
  await signInThroughPage(page, PRO_ACCOUNT);
  await navButton(page, "My bot").click();
  await page.getByRole("tab", { name: "Decision log" }).click();
  await expect(page.locator("tbody tr.click").first()).toBeVisible();
}

test("Export CSV hands the shown rows of the decision log to the program", async ({ page }) => {
  await standInChannel(page);
  await openDecisionLog(page);
  const log = page.getByRole("region", { name: "Decision log" });
  const shown = await log.locator("tbody tr.click").count();
  const symbols = await log.locator("tbody tr.click td:nth-child(2)").allTextContents();
  await log.getByRole("button", { name: "Export CSV" }).click();
  await expect(log.getByRole("alert")).toHaveText("Saved decision-log.csv.");
  const exports = (await page.evaluate(() => (window as unknown as { posted: Posted[] }).posted)).filter(
    (m) => m.type === "export",
  );
  expect(exports).toHaveLength(1);
  expect(exports[0]!.view).toBe("decisions");
  expect(exports[0]!.columns).toEqual(await log.locator("thead th").allTextContents());
  expect(exports[0]!.rows).toHaveLength(shown);
  expect(exports[0]!.rows!.map((row) => row[1])).toEqual(symbols);
  await expectAccessible(page, "decision log with its export message");
});

test("the notification switches are kept on this device", async ({ page }) => {
  await standInChannel(page);
  await page.goto("/");
  await signInThroughPage(page, PRO_ACCOUNT);
  await navButton(page, "Settings").click();
  await page.getByRole("tab", { name: "Account and plan" }).click();
  const group = page.getByRole("region", { name: "Notifications" });
  const paused = group.getByLabel("A strategy stops trading");
  await expect(paused).toBeChecked();
  await paused.uncheck();
  expect(JSON.parse((await page.evaluate(() => localStorage.getItem("corv_notify"))) ?? "{}")).toEqual({
    approvals: true,
    kill_switch: true,
    strategy_paused: false,
  });
  await page.reload();
  await navButton(page, "Settings").click();
  await page.getByRole("tab", { name: "Account and plan" }).click();
  await expect(page.getByRole("region", { name: "Notifications" }).getByLabel("A strategy stops trading")).not.toBeChecked();
  await expectAccessible(page, "settings with the notification switches");
});

test("in a plain browser there is no export button and no notification group", async ({ page }) => {
  await openDecisionLog(page);
  await expect(page.getByRole("button", { name: "Export CSV" })).toHaveCount(0);
  await navButton(page, "Settings").click();
  await page.getByRole("tab", { name: "Account and plan" }).click();
  await expect(page.getByText("Trading mode")).toBeVisible();
  await expect(page.getByRole("region", { name: "Notifications" })).toHaveCount(0);
});

// Screenshots for a person to look at; only when asked:
//   SELMORA_FRAME_SHOTS=/tmp/shots scripts/test-e2e build app/desktop-channel.spec.ts -g screenshots
const shots = process.env.SELMORA_FRAME_SHOTS;
for (const theme of ["dark", "light"] as const) {
  test(`export and notification screenshots, ${theme}`, async ({ page }) => {
    test.skip(!shots, "set SELMORA_FRAME_SHOTS to a directory to take the screenshots");
    test.setTimeout(120_000);
    await standInChannel(page);
    await page.addInitScript((value) => localStorage.setItem("corv_theme", value), theme);
    await openDecisionLog(page);
    for (const [width, height] of [
      [900, 600],
      [1920, 1080],
    ] as const) {
      await page.setViewportSize({ width, height });
      await page.getByRole("button", { name: "Export CSV" }).click();
      await expect(page.getByText("Saved decision-log.csv.")).toBeVisible();
      await page.screenshot({ path: join(shots!, `export-${theme}-${width}x${height}.png`) });
      await navButton(page, "Settings").click();
      await page.getByRole("tab", { name: "Account and plan" }).click();
      await page.getByRole("region", { name: "Notifications" }).scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(shots!, `notifications-${theme}-${width}x${height}.png`), fullPage: true });
      await navButton(page, "My bot").click();
      await page.getByRole("tab", { name: "Decision log" }).click();
      await expect(page.locator("tbody tr.click").first()).toBeVisible();
    }
  });
}
