// What opening a view costs the first time, when its chunk still has to be fetched, against
// opening the same view again with its chunk already here, in one run: click on the tab to
// the view drawn (its loading line gone) and two more frames, by the page's own clock. Each
// run signs the operator in on a fresh browser context, so nothing is cached from the last.
// The views measured are ones Home's idle prefetch does not fetch. Started by
// bench/web/view_open, which serves the page and the service.
import { cpus, loadavg } from "node:os";
import { demoAccount, launchChromium, repeats, signInPage } from "./browserBench.mjs";

const account = demoAccount("operator");
const VIEWS = ["Market", "Plan", "Settings", "Sim Lab", "Admin"];
const TARGET_MS = 50;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

/** Clicks a tab and times it to its view drawn. */
function timedOpen(page, label) {
  return page.evaluate(async (label) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const nav = document.querySelector('nav[aria-label="Main"]');
    const button = [...nav.querySelectorAll("button")].find((b) => b.textContent.trim() === label);
    const t0 = performance.now();
    button.click();
    for (;;) {
      await frame();
      const slot = document.querySelector(".fade");
      const current = nav.querySelector('[aria-current="page"]')?.textContent.trim();
      if (current === label && slot && slot.firstElementChild && !slot.querySelector(":scope > [role=status]")) break;
      if (performance.now() - t0 > 20000) throw new Error(`${label} did not open`);
    }
    await frame();
    await frame();
    return performance.now() - t0;
  }, label);
}

async function oneRun(browser) {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  try {
    const page = await context.newPage();
    await signInPage(page, account);
    await page.locator('nav[aria-label="Main"]').waitFor();
    await page.locator(".hello").waitFor();
    const cold = {};
    const warm = {};
    for (const label of VIEWS) {
      cold[label] = await timedOpen(page, label);
      await timedOpen(page, "Home");
      warm[label] = await timedOpen(page, label);
      await timedOpen(page, "Home");
    }
    return { cold, warm };
  } finally {
    await context.close();
  }
}

const browser = await launchChromium();
try {
  await oneRun(browser); // warms the service and Chromium's code caches
  const runs = [];
  for (let i = 0; i < repeats; i += 1) runs.push(await oneRun(browser));
  console.log(`load average ${loadavg().map((x) => x.toFixed(1)).join(" ")} on ${cpus().length} cores`);
  console.log(`Opening a view, click to drawn, median of ${repeats} fresh sign-ins (ms):`);
  console.log("  view           chunk not here   chunk here   first-open cost   target");
  for (const label of VIEWS) {
    const cold = median(runs.map((r) => r.cold[label]));
    const warm = median(runs.map((r) => r.warm[label]));
    const cost = median(runs.map((r) => r.cold[label] - r.warm[label]));
    console.log(
      `  ${label.padEnd(14)} ${cold.toFixed(1).padStart(14)} ${warm.toFixed(1).padStart(12)} ${cost.toFixed(1).padStart(17)}` +
        `   <= ${TARGET_MS} ${cost <= TARGET_MS ? "ok" : "OVER"}`,
    );
  }
  console.log("  first-open cost: the median of each run's difference between the two openings of one view.");
} finally {
  await browser.close();
}
