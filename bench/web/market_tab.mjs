// The Market tab from the navigation click to its fund tiles, index chart (every fund drawn)
// and screener rows painted, timed by the page's own clock: the second frame after all three
// are in place, the chart counting as drawn once its canvas has drawn lines since the last
// history answer arrived. The reference is the same calls sent straight to the service from Node in the
// same run, grouped as the view sends them (the funds' histories one after another, the rest
// beside them), so the figures read as ratios. Started by bench/web/market_tab, which serves
// the page and the service.
import { cpus, loadavg } from "node:os";
import { demoAccount, launchChromium, repeats, service, serviceToken, signInPage, watchStrokes } from "./browserBench.mjs";
const account = demoAccount("operator");
const TARGET_MS = 500;
const FUNDS = ["SPY", "QQQ", "DIA", "IWM"];

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

async function direct(token) {
  const get = async (path) => {
    const answer = await fetch(`${service}${path}`, { headers: { Authorization: `Bearer ${token}` } });
    const text = await answer.text();
    if (!answer.ok) throw new Error(`${path}: HTTP ${answer.status} ${text}`);
    return text;
  };
  const t0 = performance.now();
  await Promise.all([
    get("/api/v1/market/indices"),
    get("/api/v1/market/calendar"),
    get("/api/v1/screener/presets"),
    get("/api/v1/screener?preset=momentum&limit=20"),
    (async () => {
      for (const fund of FUNDS) await get(`/api/v1/market/history/${fund}?range=6mo`);
    })(),
  ]);
  return performance.now() - t0;
}

async function timedOpen(page, from) {
  return page.evaluate(async (from) => {
    const nav = (name) =>
      [...document.querySelectorAll('nav[aria-label="Main"] button')].find((b) => b.textContent.trim() === name);
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    // Leave for another tab first, so the Market view mounts afresh.
    nav(from).click();
    while (document.querySelector('[aria-labelledby="market-perf"]')) await frame();
    await frame();
    performance.clearResourceTimings();
    const t0 = performance.now();
    nav("Market").click();
    const marks = {};
    for (;;) {
      await frame();
      const now = performance.now() - t0;
      const tiles = [...document.querySelectorAll(".kpis .kpi")];
      const figure = document.querySelector('[aria-labelledby="market-perf"] [role="figure"]');
      if (!marks.tiles && tiles.length >= 5 && !tiles.some((t) => t.textContent.includes("..."))) marks.tiles = now;
      const histories = performance.getEntriesByType("resource").filter((e) => e.name.includes("/market/history/"));
      const drawn = Math.max(-1, ...[...(figure?.querySelectorAll("canvas") ?? [])].map((c) => window.__strokedAt.get(c) ?? -1));
      if (!marks.chart && histories.length === 4 && figure?.getAttribute("aria-label").includes("IWM") && drawn > Math.max(...histories.map((e) => e.responseEnd)))
        marks.chart = now;
      if (!marks.screener && document.querySelectorAll('[aria-labelledby="market-screener"] tbody tr').length > 0)
        marks.screener = now;
      if (marks.tiles && marks.chart && marks.screener) break;
      if (now > 20000) throw new Error(`the Market tab did not fill: ${JSON.stringify(marks)}`);
    }
    await frame();
    await frame();
    const total = performance.now() - t0;
    const calls = performance.getEntriesByType("resource").filter((e) => e.name.includes("/api/v1/"));
    const wire = calls.length ? Math.max(...calls.map((e) => e.responseEnd)) - Math.min(...calls.map((e) => e.startTime)) : NaN;
    return { total, wire, ...marks, calls: calls.length };
  }, from);
}

const token = await serviceToken(account);

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  await watchStrokes(page);
  await signInPage(page, account);
  await page.getByRole("navigation", { name: "Main" }).waitFor();
  const from = "My stocks";

  // One of each first: the service's caches and the page's code paths warm up.
  await direct(token);
  await timedOpen(page, from);
  const runs = [];
  const alone = [];
  for (let i = 0; i < repeats; i += 1) {
    alone.push(await direct(token));
    runs.push(await timedOpen(page, from));
  }
  const pick = (key) => median(runs.map((r) => r[key]));
  const total = pick("total");
  const wire = pick("wire");
  const reference = median(alone);
  console.log(`load average ${loadavg().map((x) => x.toFixed(1)).join(" ")} on ${cpus().length} cores`);
  console.log(`Market tab, click to tiles, chart and screener painted (${runs[0].calls} calls), median of ${repeats}:`);
  console.log(`  in the page, click to painted:   ${total.toFixed(1)} ms (target <= ${TARGET_MS} ms)`);
  console.log(`    tiles ${pick("tiles").toFixed(1)} ms, chart ${pick("chart").toFixed(1)} ms, screener ${pick("screener").toFixed(1)} ms`);
  console.log(`  of which calls on the wire (first start to last end): ${wire.toFixed(1)} ms (${((100 * wire) / total).toFixed(0)} %)`);
  console.log(`  reference, the same calls from Node: ${reference.toFixed(1)} ms; page / reference = ${(total / reference).toFixed(2)}`);
} finally {
  await browser.close();
}
