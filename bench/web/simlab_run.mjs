// Sim Lab in Chromium, timed by the page's own clock: from "Run the bot" to the second frame
// after every chart of the result has drawn on its canvas since the answer arrived, and from a
// click on a stock to its price chart drawn. The reference is each request sent straight to the
// service from Node in the same run, so the figures read as ratios.
// Started by bench/web/simlab_run, which serves the page and the service.
import { cpus, loadavg } from "node:os";
import { demoAccount, launchChromium, repeats, service, serviceToken, signInPage, watchStrokes } from "./browserBench.mjs";
const account = demoAccount("operator");
const BODY = {
  strategy: "selmora_core",
  capital: 3500000,
  n_stocks: 12,
  years: 4,
  seed: 7,
  risk_pct: 1,
  style: "take_profits",
  park_idle: true,
  market_filter: false,
};

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

async function direct(token, path, body) {
  const t0 = performance.now();
  const answer = await fetch(`${service}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify(body),
  });
  const text = await answer.text();
  if (!answer.ok) throw new Error(`${path}: HTTP ${answer.status} ${text}`);
  return { ms: performance.now() - t0, bytes: text.length, json: JSON.parse(text) };
}

// Presses `press` (a button's text or a stock's ticker) and waits until every canvas under
// `charts` has stroked after the answer of `path` ended.
async function timed(page, press, path, charts) {
  return page.evaluate(
    async ({ press, path, charts }) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const target = () =>
        press.button
          ? [...document.querySelectorAll("button")].find((b) => b.textContent === press.button)
          : [...document.querySelectorAll('section[aria-label="The made-up stocks"] tbody tr')].find(
              (tr) => tr.querySelector("b")?.textContent === press.ticker,
            );
      performance.clearResourceTimings();
      const t0 = performance.now();
      target().click();
      let entry;
      for (;;) {
        await frame();
        entry ??= performance.getEntriesByType("resource").filter((e) => e.name.includes(path)).at(-1);
        const sections = [...document.querySelectorAll(charts)];
        const drawn =
          entry &&
          sections.length > 0 &&
          sections.every((section) =>
            [...section.querySelectorAll(".lw canvas")].some((c) => (window.__strokedAt.get(c) ?? -1) > entry.responseEnd),
          );
        const idle = [...document.querySelectorAll("button")].some((b) => b.textContent === "Run the bot");
        if (drawn && idle) break;
      }
      await frame();
      await frame();
      return { total: performance.now() - t0, wire: entry.duration };
    },
    { press, path, charts },
  );
}

const token = await serviceToken(account);
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  await watchStrokes(page);
  await signInPage(page, account);
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Sim Lab", exact: true }).click();
  await page.getByRole("region", { name: "The made-up stocks" }).waitFor({ timeout: 30_000 });
  const first = await direct(token, "/api/v1/sim/run", BODY);
  const tickers = first.json.stocks.map((s) => s.symbol);

  const runs = { page: [], wire: [], alone: [] };
  const charts = { page: [], wire: [], alone: [] };
  let runBytes = first.bytes;
  let chartBytes = 0;
  // One of each first: the page's code paths warm up.
  await timed(page, { button: "Run the bot" }, "/api/v1/sim/run", 'section[aria-label="Bot vs owning the whole fake market"]');
  for (let i = 0; i < repeats; i += 1) {
    const d = await direct(token, "/api/v1/sim/run", BODY);
    runs.alone.push(d.ms);
    runBytes = d.bytes;
    const r = await timed(page, { button: "Run the bot" }, "/api/v1/sim/run", 'section[aria-label="Bot vs owning the whole fake market"]');
    runs.page.push(r.total);
    runs.wire.push(r.wire);

    const ticker = tickers[i % tickers.length];
    const c = await direct(token, "/api/v1/sim/chart", { ...BODY, symbol: ticker });
    charts.alone.push(c.ms);
    chartBytes = c.bytes;
    const s = await timed(page, { ticker }, "/api/v1/sim/chart", `section[aria-label="${ticker} chart"]`);
    charts.page.push(s.total);
    charts.wire.push(s.wire);
  }
  console.log(`load average ${loadavg().map((x) => x.toFixed(1)).join(" ")} on ${cpus().length} cores`);
  for (const [label, m, bytes] of [
    [`Run the bot → every chart drawn, 12 stocks x 4 years (${first.json.trade_count} trades)`, runs, runBytes],
    ["a stock → its price chart with marks drawn", charts, chartBytes],
  ]) {
    const total = median(m.page);
    const wire = median(m.wire);
    const alone = median(m.alone);
    console.log(`${label}, ${(bytes / 1024).toFixed(0)} KiB answer, median of ${repeats}:`);
    console.log(`  in the page, click to painted:   ${total.toFixed(1)} ms`);
    console.log(`  of which the request on the wire: ${wire.toFixed(1)} ms; the page (parse, render, charts) ${(total - wire).toFixed(1)} ms`);
    console.log(`  reference, the same request from Node: ${alone.toFixed(1)} ms; page / reference = ${(total / alone).toFixed(2)}`);
  }
} finally {
  await browser.close();
}
