import { defineConfig } from "@playwright/test";

// The WebKit suite: Playwright's runner only (no browser of its own); every spec drives the
// test build of the desktop program through WebKitWebDriver. scripts/test-webkit starts the
// display, the demo service and the driver, and sets the variables read in support/window.ts.
export default defineConfig({
  testDir: ".",
  testMatch: "**/*.webkit.ts",
  fullyParallel: false,
  workers: 1,
  retries: 0,
  timeout: 120_000,
  expect: { timeout: 15_000 },
  reporter: [["list"]],
  outputDir: `${process.env.SELMORA_BUILD_DIR ?? "../../build"}/webkit-results`,
});
