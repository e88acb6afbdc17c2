// Decision log → 300 records painted in My bot, timed by the page's own clock: from the click on
// the sub-tab to the frame after the one that paints every row, as for the floor. The floor, in the same page
// and run, fetches the same answer and builds the same 300 rows with plain DOM calls, so the
// figures read as a ratio. The answer is a fixed set of records served by the browser (the
// service's own log would change between runs); both sides get it the same way.
// Started by bench/web/decision_log, which serves the page and the service.
import { cpus, loadavg } from "node:os";
import { demoAccount, launchChromium, repeats, service, signInPage } from "./browserBench.mjs";
const account = demoAccount("pro");
const RECORDS = 300;
const TARGET_MS = 50;
const TARGET_RATIO = 1.5;

// Records shaped as the service writes them: every row passes the log's default filter.
const ACTIONS = ["enter", "exit", "skip"];
const SYMBOLS = ["AAPL", "MSFT", "NVDA", "JPM", "COST", "AMZN"];
const decisions = Array.from({ length: RECORDS }, (_, i) => {
  const action = ACTIONS[i % 3];
  const proposed = action !== "skip";
  return {
    id: RECORDS - i,
    ts: new Date(Date.UTC(2026, 2, 2, 21, 5) - i * 86_400_000).toISOString(),
    symbol: SYMBOLS[i % SYMBOLS.length],
    action,
    proposal: proposed ? { side: action === "enter" ? "buy" : "sell", qty: 10 + i, price: 100 + i / 7, stop: 95.125 } : {},
    risk: proposed ? (i % 5 === 0 ? { approved: false, reasons: ["max_position_size", "max_daily_loss"] } : { approved: true }) : { note: "No signal" },
    order_state: proposed && i % 5 !== 0 ? "filled" : null,
    order_id: proposed ? `o-${i}` : undefined,
    mode: "paper",
    inputs: {
      close: 100 + i / 7,
      atr_14: 2.5,
      rsi_14: 40 + (i % 30),
      reasoning: {
        entry: action === "enter",
        exit: action === "exit",
        layers: [
          { layer: "Trend", passed: true, detail: "Above its 200-day average" },
          { layer: "Momentum", passed: i % 2 === 0, detail: "12-month return ranks in the top third" },
        ],
        factors: { trend: { value: 0.6, weight: 0.4 }, momentum: { value: -0.2, weight: 0.3 } },
      },
    },
  };
});
const body = JSON.stringify(decisions);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

/** Click on "Decision log" → the second frame after every row is in the table. */
async function timedView(page, rows) {
  return page.evaluate(async (rows) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const tab = document.getElementById("mybot-tab-decisions");
    performance.clearResourceTimings();
    // When the rows are in the document, to the microtask, apart from when a frame next shows them.
    let inserted = NaN;
    const watch = new MutationObserver(() => {
      if (Number.isNaN(inserted) && document.querySelectorAll("#mybot-panel tbody tr").length >= rows) inserted = performance.now();
    });
    watch.observe(document.getElementById("mybot-panel"), { childList: true, subtree: true });
    const t0 = performance.now();
    tab.click();
    // The frame callback that first finds the rows runs before that frame paints them; one more
    // callback comes after the paint, as the floor's second one does.
    do await frame();
    while (document.querySelectorAll("#mybot-panel tbody tr").length < rows);
    const rowsIn = performance.now();
    await frame();
    const total = performance.now() - t0;
    watch.disconnect();
    const entry = performance
      .getEntriesByType("resource")
      .filter((e) => e.name.includes("/api/v1/quant/decisions"))
      .at(-1);
    return { total, asked: entry ? entry.startTime - t0 : NaN, answered: entry ? entry.responseEnd - t0 : NaN, rowsIn: rowsIn - t0, inserted: inserted - t0 };
  }, rows);
}

/** The same answer fetched and the same 300 rows built with createElement, in a card beside the panel. */
async function timedFloor(page, url) {
  return page.evaluate(async (url) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const when = new Intl.DateTimeFormat(undefined, { year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric", second: "numeric" });
    const t0 = performance.now();
    const list = await (await fetch(url, { headers: { Authorization: "Bearer floor" } })).json();
    const box = document.createElement("div");
    box.className = "scroll logbox";
    const table = document.createElement("table");
    table.className = "dense click";
    const head = table.createTHead().insertRow();
    for (const name of ["Time", "Symbol", "Action", "Proposal", "Risk engine", "Order", "Mode"]) {
      const th = document.createElement("th");
      th.textContent = name;
      head.appendChild(th);
    }
    const tbody = table.createTBody();
    for (const d of list) {
      const tr = tbody.insertRow();
      tr.className = "click";
      // The view's own markup: an opener button, bold symbol, chips and muted placeholders.
      const cell = (text, tag, cls) => {
        const td = tr.insertCell();
        if (tag) {
          const inner = document.createElement(tag);
          if (cls) inner.className = cls;
          inner.textContent = text;
          td.appendChild(inner);
        } else {
          if (cls) td.className = cls;
          td.textContent = text;
        }
        return td;
      };
      const opener = cell(when.format(new Date(d.ts)), "button", "rowbtn").firstChild;
      opener.type = "button";
      opener.setAttribute("aria-expanded", "false");
      cell(d.symbol, "b");
      cell(d.action, "span", d.action === "enter" ? "chip ok" : d.action === "exit" ? "chip warnc" : "chip");
      const p = d.proposal;
      if (p.side) cell(`${p.side} ${p.qty} @ ${Number(p.price).toFixed(2)}, stop ${p.stop}`);
      else cell(d.risk.note ?? "none", "span", "muted");
      const r = d.risk;
      if (r.approved === undefined) cell("n/a", null, "muted");
      else if (r.approved) cell("approved", null, "up");
      else cell(`rejected: ${(r.reasons ?? []).join(", ").replaceAll("_", " ")}`, null, "down");
      if (d.order_state) cell(d.order_state);
      else cell("none", "span", "muted");
      cell(d.mode, "span", "chip paper");
    }
    box.appendChild(table);
    // Beside the view's panel, not inside it: the view's own nodes stay the view's.
    const panel = document.getElementById("mybot-panel");
    const host = document.createElement("div");
    host.className = "card";
    host.appendChild(box);
    panel.after(host);
    await frame();
    await frame();
    const ms = performance.now() - t0;
    host.remove();
    return ms;
  }, url);
}

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  const logUrl = `${service}/api/v1/quant/decisions?limit=${RECORDS}`;
  await page.route(logUrl, (route) =>
    route.request().method() === "OPTIONS"
      ? route.continue()
      : route.fulfill({ status: 200, contentType: "application/json", body, headers: { "Access-Control-Allow-Origin": "*" } }),
  );
  await signInPage(page, account);
  const nav = page.getByRole("navigation", { name: "Main" });
  await nav.getByRole("button", { name: "My bot", exact: true }).click();
  const strategiesTab = page.getByRole("tab", { name: "Autonomous strategies" });
  await strategiesTab.waitFor();

  const settled = async () => {
    await strategiesTab.click();
    await page.getByRole("heading", { name: "New strategy" }).waitFor();
    await page.waitForTimeout(300);
  };

  // One of each first: code paths and the fonts warm up.
  await settled();
  await timedView(page, RECORDS);
  await settled();
  await timedFloor(page, logUrl);
  const view = [];
  const floor = [];
  const steps = [];
  for (let i = 0; i < repeats; i += 1) {
    await settled();
    const v = await timedView(page, RECORDS);
    view.push(v.total);
    steps.push(v);
    await settled();
    floor.push(await timedFloor(page, logUrl));
  }
  const v = median(view);
  const f = median(floor);
  console.log(`load average ${loadavg().map((x) => x.toFixed(1)).join(" ")} on ${cpus().length} cores`);
  console.log(`Decision log, ${RECORDS} records, click to painted, median of ${repeats}:`);
  console.log(`  the view:                      ${v.toFixed(1)} ms (target <= ${TARGET_MS} ms)`);
  const at = (key) => median(steps.map((x) => x[key])).toFixed(1);
  console.log(`    request sent at ${at("asked")} ms, answered at ${at("answered")} ms, rows inserted at ${at("inserted")} ms, seen by a frame at ${at("rowsIn")} ms`);
  console.log(`  floor, plain DOM, same rows:   ${f.toFixed(1)} ms`);
  console.log(`  view / floor = ${(v / f).toFixed(2)} (target <= ${TARGET_RATIO})`);
} finally {
  await browser.close();
}
