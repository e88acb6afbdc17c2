// Home for the seeded pro account from the press of "Sign in" to every panel painted: the
// greeting, the bot's status line, the broker account, the approvals answer, every signal row
// with its verdict and the account value chart drawn (its canvas has drawn lines since the
// performance answer arrived), timed by the page's own clock up to the second frame after.
// Each run signs in on a fresh page. Prints the requests the page made, the slowest, and the
// reference: the same calls sent straight to the service from Node in the same run, in the
// order the page must send them (sign-in, account, then Home's loads beside each other, the
// signals one after another), so the figures read as ratios. Started by bench/web/home, which
// serves the page and the service.
import { cpus, loadavg } from "node:os";
import { demoAccount, launchChromium, repeats, service, serviceToken, watchStrokes } from "./browserBench.mjs";
const account = demoAccount("pro");
const TARGET_MS = 1000;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

async function direct() {
  const t0 = performance.now();
  const token = await serviceToken(account);
  const get = async (path) => {
    const answer = await fetch(`${service}${path}`, { headers: { Authorization: `Bearer ${token}` } });
    const text = await answer.text();
    if (!answer.ok) throw new Error(`${path}: HTTP ${answer.status} ${text}`);
    return JSON.parse(text);
  };
  await get("/api/v1/me");
  await Promise.all([
    get("/api/v1/market/indices"),
    get("/api/v1/market/calendar"),
    get("/api/v1/quant/engine"),
    get("/api/v1/quant/performance"),
    get("/api/v1/approvals"),
    (async () => {
      const usable = (await get("/api/v1/brokerages")).filter((c) => c.status === "active" && c.can_trade);
      const chosen = usable.find((c) => c.real_money) ?? usable[0];
      if (chosen) await get(`/api/v1/portfolio/connections/${encodeURIComponent(chosen.id)}`);
    })(),
    (async () => {
      const tickers = [...new Set((await get("/api/v1/watchlists")).flatMap((w) => w.symbols ?? []))].slice(0, 6);
      for (const t of tickers.length ? tickers : ["AAPL", "MSFT", "NVDA", "JPM"]) await get(`/api/v1/quant/analyze/${encodeURIComponent(t)}`);
    })(),
  ]);
  return performance.now() - t0;
}

async function timedSignIn(browser) {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  try {
    await watchStrokes(page);
    await page.goto(process.env.SELMORA_CONTENT_URL);
    await page.getByLabel("Email", { exact: true }).fill(account.email);
    await page.getByLabel("Password", { exact: true }).fill(account.password);
    return await page.evaluate(async (service) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Sign in");
      performance.clearResourceTimings();
      performance.setResourceTimingBufferSize(1000);
      const t0 = performance.now();
      button.click();
      const marks = {};
      const calls = () => performance.getEntriesByType("resource").filter((e) => e.name.startsWith(service));
      for (;;) {
        await frame();
        const now = performance.now() - t0;
        const done = calls();
        const answered = (path) => done.find((e) => new URL(e.name).pathname === path);
        if (!marks.hello && document.querySelector(".hello")) marks.hello = now;
        const lead = document.querySelector(".lead");
        if (!marks.status && lead && !lead.textContent.startsWith("Checking")) marks.status = now;
        if (!marks.account && (document.querySelector(".home .tiles3 .big") || document.getElementById("home-connect")) && !document.querySelector(".home .skel"))
          marks.account = now;
        if (!marks.approvals && answered("/api/v1/approvals")) marks.approvals = now;
        const rows = [...document.querySelectorAll(".sig")];
        if (!marks.signals && rows.length > 0 && !rows.some((r) => r.textContent.includes("Thinking..."))) marks.signals = now;
        const performanceAnswer = answered("/api/v1/quant/performance");
        const canvases = [...document.querySelectorAll('[aria-labelledby="home-value"] canvas')];
        const drawn = Math.max(-1, ...canvases.map((c) => window.__strokedAt.get(c) ?? -1));
        const shortHistory = document.querySelector('[aria-labelledby="home-value"] p.muted');
        if (!marks.chart && performanceAnswer && (drawn > performanceAnswer.responseEnd || (shortHistory && !canvases.length)))
          marks.chart = now;
        if (marks.hello && marks.status && marks.account && marks.approvals && marks.signals && marks.chart) break;
        if (now > 20000) throw new Error(`Home did not fill: ${JSON.stringify(marks)}`);
      }
      await frame();
      await frame();
      const total = performance.now() - t0;
      const list = calls();
      const slowest = list.reduce((a, e) => (e.duration > (a?.duration ?? -1) ? e : a), null);
      return {
        total,
        ...marks,
        calls: list.length,
        rows: document.querySelectorAll(".sig").length,
        slowest: slowest ? `${new URL(slowest.name).pathname} ${slowest.duration.toFixed(0)} ms` : "none",
        wire: list.length ? Math.max(...list.map((e) => e.responseEnd)) - Math.min(...list.map((e) => e.startTime)) : NaN,
      };
    }, new URL(service).origin);
  } finally {
    await page.close();
  }
}

// Six signals, as Home shows at most: the seeded account gets a watchlist of eight stocks once.
async function sixSignals() {
  const token = await serviceToken(account);
  const headers = { Authorization: `Bearer ${token}`, "Content-Type": "application/json" };
  const lists = await (await fetch(`${service}/api/v1/watchlists`, { headers })).json();
  if (lists.some((w) => (w.symbols ?? []).length >= 6)) return;
  const made = await fetch(`${service}/api/v1/watchlists`, {
    method: "POST",
    headers,
    body: JSON.stringify({ name: "Bench", symbols: ["AAPL", "MSFT", "NVDA", "JPM", "COST", "AMZN", "META", "XOM"] }),
  });
  if (!made.ok) throw new Error(`watchlist: HTTP ${made.status} ${await made.text()}`);
}

await sixSignals();
const browser = await launchChromium();
try {
  // One of each first: the service's caches and the page's code paths warm up.
  await direct();
  await timedSignIn(browser);
  const runs = [];
  const alone = [];
  for (let i = 0; i < repeats; i += 1) {
    alone.push(await direct());
    runs.push(await timedSignIn(browser));
  }
  const pick = (key) => median(runs.map((r) => r[key]));
  const total = pick("total");
  const reference = median(alone);
  const wire = pick("wire");
  console.log(`load average ${loadavg().map((x) => x.toFixed(1)).join(" ")} on ${cpus().length} cores`);
  console.log(`Home, sign-in to every panel painted (${runs[0].calls} requests, ${runs[0].rows} signals), median of ${repeats}:`);
  console.log(`  in the page:                     ${total.toFixed(1)} ms (target <= ${TARGET_MS} ms)`);
  console.log(
    `    greeting ${pick("hello").toFixed(0)}, status ${pick("status").toFixed(0)}, account ${pick("account").toFixed(0)}, ` +
      `approvals ${pick("approvals").toFixed(0)}, signals ${pick("signals").toFixed(0)}, chart ${pick("chart").toFixed(0)} ms`,
  );
  console.log(`  slowest request per run: ${runs.map((r) => r.slowest).join("; ")}`);
  console.log(`  of which calls on the wire (first start to last end): ${wire.toFixed(1)} ms (${((100 * wire) / total).toFixed(0)} %)`);
  console.log(`  reference, the same calls from Node: ${reference.toFixed(1)} ms; page / reference = ${(total / reference).toFixed(2)}`);
} finally {
  await browser.close();
}
