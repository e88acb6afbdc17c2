// Run → result drawn for a 10-year, three-symbol backtest in Test a strategy, timed by the
// page's own clock: from the click to the second frame after the equity chart has drawn on
// its canvas since the answer arrived (the chart library paints in a frame callback; a new
// answer may be drawn on a new chart or on the one already shown). The reference is the same request sent
// straight to the service from Node in the same run, so the figures read as ratios.
// Started by bench/web/lab_run, which serves the page and the service.
import { cpus, loadavg } from "node:os";
import { demoAccount, launchChromium, repeats, service, serviceToken, signInPage, watchStrokes } from "./browserBench.mjs";
const account = demoAccount("operator");
const TARGET_MS = 300;
const BODY = {
  strategy: "selmora_core",
  symbols: ["AAPL", "MSFT", "JPM"],
  range: "10y",
  initial_capital: 100000,
  cost_bps: 1,
  slippage_bps: 5,
  risk_per_trade_pct: 1,
  params: {},
};

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

async function direct(token) {
  const t0 = performance.now();
  const answer = await fetch(`${service}/api/v1/quant/backtest`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify(BODY),
  });
  const text = await answer.text();
  if (!answer.ok) throw new Error(`backtest: HTTP ${answer.status} ${text}`);
  return { ms: performance.now() - t0, bytes: text.length };
}

async function timedRun(page) {
  return page.evaluate(async () => {
    const runButton = () => [...document.querySelectorAll("button")].find((b) => /^Run(ning\.\.\.)?$/.test(b.textContent));
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    performance.clearResourceTimings();
    const t0 = performance.now();
    runButton().click();
    let entry;
    for (;;) {
      await frame();
      const done = runButton().textContent === "Run";
      entry ??= performance.getEntriesByType("resource").filter((e) => e.name.includes("/api/v1/quant/backtest")).at(-1);
      const canvases = document.querySelectorAll('section[aria-label="Equity curve"] .lw:first-of-type canvas');
      const drawn = Math.max(-1, ...[...canvases].map((c) => window.__strokedAt.get(c) ?? -1));
      if (done && entry && drawn > entry.responseEnd) break;
    }

    await frame();
    await frame();
    const total = performance.now() - t0;
    return { total, wire: entry ? entry.duration : NaN };
  });
}

const token = await serviceToken(account);

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  await watchStrokes(page);
  await signInPage(page, account);
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Test a strategy", exact: true }).click();
  await page.getByRole("region", { name: "Strategy: Selmora Core" }).waitFor();
  await page.getByLabel("History").selectOption("10y");

  // One of each first: the service's caches and the page's code paths warm up.
  await direct(token);
  await timedRun(page);
  const page_ = [];
  const wire = [];

  const alone = [];
  let bytes = 0;
  for (let i = 0; i < repeats; i += 1) {
    const d = await direct(token);
    alone.push(d.ms);
    bytes = d.bytes;
    const r = await timedRun(page);
    page_.push(r.total);
    wire.push(r.wire);

  }
  const total = median(page_);
  const onWire = median(wire);
  const reference = median(alone);
  const trades = await page.getByRole("heading", { name: /^Trades \d+ shown/ }).textContent();
  console.log(`load average ${loadavg().map((x) => x.toFixed(1)).join(" ")} on ${cpus().length} cores`);
  console.log(`Run → result drawn, 10-year backtest of ${BODY.symbols.join(", ")} (${trades?.match(/\d+/)?.[0]} trades, ${(bytes / 1024).toFixed(0)} KiB answer), median of ${repeats}:`);
  console.log(`  in the page, click to painted:   ${total.toFixed(1)} ms (target <= ${TARGET_MS} ms)`);
  console.log(`  of which the request on the wire: ${onWire.toFixed(1)} ms (${((100 * onWire) / total).toFixed(0)} %)`);
  console.log(`  of which the page (parse, render, charts): ${(total - onWire).toFixed(1)} ms`);
  console.log(`  reference, the same request from Node: ${reference.toFixed(1)} ms; page / reference = ${(total / reference).toFixed(2)}`);
} finally {
  await browser.close();
}
