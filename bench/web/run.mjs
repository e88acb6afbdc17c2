// The page's benchmark: chart build times in Chromium and the compressed size
// of each shipped script chunk and style sheet, of what the sign-in screen loads, and of all. Prints a table; asserts nothing.
// Figures are also written to bench/results/web.json.
//
//   bench/web/run [--repeats N] [--warmup N] [--screenshot FILE.png]
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { dirname, extname, join, normalize, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "../..");
const web = join(repo, "web");
const vite = join(web, "node_modules/vite/bin/vite.js");
const { chromium } = createRequire(join(web, "package.json"))("playwright-core");

const PRICE_TARGET_MS = 50;
const LINE_TARGET_MS = 50;
// bytes; "KB" read as 1,000 bytes
const SIGNED_OUT_BROTLI_TARGET = 40 * 1000; // what index.html loads: the entry script and the style sheet
const SHIPPED_BROTLI_TARGET = 125 * 1000; // every script chunk and style sheet together

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at < 0) return fallback;
  const value = Number(process.argv[at + 1]);
  if (!Number.isInteger(value) || value < 0) throw new Error(`${name} needs a whole number, got ${process.argv[at + 1]}`);
  return value;
}
const repeats = option("--repeats", 30);
const warmup = option("--warmup", 5);
if (repeats < 1) throw new Error("--repeats must be at least 1");
const screenshotAt = process.argv.indexOf("--screenshot");
const screenshot = screenshotAt < 0 ? null : process.argv[screenshotAt + 1];
if (screenshotAt >= 0 && !screenshot) throw new Error("--screenshot needs a file name");

function viteBuild(args, env) {
  execFileSync(process.execPath, [vite, "build", ...args], {
    cwd: web,
    env: { ...process.env, ...env },
    stdio: ["ignore", "ignore", "inherit"],
  });
}

function filesUnder(dir) {
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => join(e.parentPath, e.name));
}

function compressed(file) {
  const body = readFileSync(file);
  return {
    raw: body.length,
    gzip: gzipSync(body, { level: 9 }).length,
    brotli: brotliCompressSync(body, {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: 11,
        [constants.BROTLI_PARAM_SIZE_HINT]: body.length,
        [constants.BROTLI_PARAM_MODE]: extname(file) === ".js" || extname(file) === ".css" ? constants.BROTLI_MODE_TEXT : constants.BROTLI_MODE_GENERIC,
      },
    }).length,
  };
}

// Every script and style sheet the build emits for the page itself (entry and
// any split chunks). Static documents copied from public/ are not the page.
function bundleSizes(dir) {
  return filesUnder(join(dir, "assets"))
    .filter((f) => [".js", ".css"].includes(extname(f)))
    .sort()
    .map((f) => ({ file: relative(dir, f), ...compressed(f) }));
}

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8" };

function serve(dir) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname);
    const file = normalize(join(dir, path === "/" ? "index.html" : path));
    if (!file.startsWith(dir + sep)) return void response.writeHead(403).end();
    try {
      const body = readFileSync(file);
      response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

// Main-thread CPU time (ms) between each build's start and end marks: what the
// build cost the page, whatever else the machine was doing at the time.
function mainThreadCpu(events) {
  const clocks = new Map();
  for (const e of events) {
    if (e.cat !== "blink.user_timing" || typeof e.tts !== "number") continue;
    const found = /^(bench:[\w-]+:\d+):(start|end)$/.exec(e.name);
    if (found) clocks.set(`${found[1]}:${found[2]}`, e.tts);
  }
  const spent = new Map();
  for (const [key, start] of clocks) {
    if (!key.endsWith(":start")) continue;
    const label = key.slice(0, -":start".length);
    const end = clocks.get(`${label}:end`);
    if (end !== undefined) spent.set(label, (end - start) / 1000);
  }
  return spent;
}

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (sorted.length - 1) * q;
  const lo = Math.floor(at);
  const hi = Math.ceil(at);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - lo);
}

function summary(timings) {
  const fields = ["total", "cpu", "build", "draw", "frame"];
  return Object.fromEntries(
    fields.map((f) => {
      const values = timings.map((t) => t[f]);
      return [f, { median: quantile(values, 0.5), min: Math.min(...values), p90: quantile(values, 0.9) }];
    }),
  );
}

async function chartTimings() {
  const dir = mkdtempSync(join(tmpdir(), "selmora-bench-page-"));
  let server;
  let browser;
  try {
    viteBuild(["--config", join(here, "vite.config.mjs")], { SELMORA_BENCH_OUT_DIR: dir });
    server = await serve(dir);
    browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        // Lets the page collect garbage between builds, so a collection left
        // over from one build does not land in the next one's figures.
        "--js-flags=--expose-gc",
      ],
    });
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    const problems = [];
    page.on("console", (m) => {
      if (m.type() === "error" || m.type() === "warning") problems.push(`${m.type()}: ${m.text()}`);
    });
    page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForSelector("body[data-ready]");
    const inputs = await page.evaluate(() => window.selmoraBench.inputs);
    const results = {};
    // Only user-timing marks are traced: each carries the main thread's CPU clock.
    await browser.startTracing(page, { categories: ["blink.user_timing", "__metadata"] });
    for (const kind of ["price", "line"]) {
      results[kind] = await page.evaluate(([k, w, r]) => window.selmoraBench.run(k, w, r), [kind, warmup, repeats]);
    }
    const cpu = mainThreadCpu(JSON.parse((await browser.stopTracing()).toString()).traceEvents);
    if (screenshot) {
      await page.evaluate(() => window.selmoraBench.show());
      await page.screenshot({ path: screenshot, fullPage: true });
    }
    if (problems.length > 0) throw new Error(`the bench page reported:\n  ${problems.join("\n  ")}`);
    const summaries = {};
    for (const kind of ["price", "line"]) {
      for (const [variant, label] of [["widget", kind], ["reference", `${kind}-reference`]]) {
        results[kind][variant].forEach((timing, i) => {
          const spent = cpu.get(`bench:${label}:${i}`);
          if (spent === undefined) throw new Error(`the trace lacks the marks of build ${label} ${i}`);
          timing.cpu = spent;
        });
      }
      summaries[kind] = { widget: summary(results[kind].widget), reference: summary(results[kind].reference) };
    }
    return { browser: browser.version(), inputs, ...summaries };
  } finally {
    await browser?.close();
    if (server) await new Promise((done) => server.close(done));
    rmSync(dir, { recursive: true, force: true });
  }
}

// The files index.html itself loads (the entry script and the style sheet): all the sign-in
// screen needs; the other chunks come when a view needs them.
function loadedByIndex(dir) {
  const html = readFileSync(join(dir, "index.html"), "utf8");
  return [...html.matchAll(/<(?:script|link)\b[^>]*\b(?:src|href)="\/(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
}

function shippedSizes() {
  const dir = mkdtempSync(join(tmpdir(), "selmora-bench-dist-"));
  const chartsDir = mkdtempSync(join(tmpdir(), "selmora-bench-charts-"));
  try {
    viteBuild(["--logLevel", "warn"], { SELMORA_WEB_OUT_DIR: dir });
    viteBuild(["--config", join(here, "vite.config.mjs")], { SELMORA_BENCH_OUT_DIR: chartsDir });
    return { shipped: bundleSizes(dir), signedOut: loadedByIndex(dir), chartsPage: bundleSizes(chartsDir) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
    rmSync(chartsDir, { recursive: true, force: true });
  }
}

const ms = (v) => v.toFixed(1).padStart(6);
const kb = (bytes) => (bytes / 1000).toFixed(1).padStart(7);
const sum = (rows, key) => rows.reduce((n, r) => n + r[key], 0);
const verdict = (ok) => (ok ? "ok" : "OVER");

const loadBefore = loadavg();
const charts = await chartTimings();
const sizes = shippedSizes();
const loadAfter = loadavg();

const lines = [];
lines.push(`Chart builds in Chromium ${charts.browser} (headless, software drawing): ${repeats} builds after ${warmup} warm-ups, unmounted between`);
lines.push("ms                         total: median (min    p90)    cpu   build   draw  frame    target");
const rows = [
  ["PriceChart", `${charts.inputs.rows} rows`, charts.price, PRICE_TARGET_MS],
  ["LineChart", `${charts.inputs.series.length} x ${charts.inputs.series[0]} pts`, charts.line, LINE_TARGET_MS],
];
const row = (label, s) =>
  label.padEnd(33) +
  `${ms(s.total.median)} (${ms(s.total.min)} ${ms(s.total.p90)}) ${ms(s.cpu.median)} ${ms(s.build.median)} ${ms(s.draw.median)} ${ms(s.frame.median)}`;
for (const [name, input, { widget, reference }, target] of rows) {
  lines.push(`${row(`${name} ${input}`, widget)}   <= ${target}: total ${verdict(widget.total.median <= target)}, cpu ${verdict(widget.cpu.median <= target)}`);
  lines.push(
    `${row("  bare library, same data", reference)}   widget/bare: cpu x${(widget.cpu.median / reference.cpu.median).toFixed(2)}, total x${(widget.total.median / reference.total.median).toFixed(2)}`,
  );
}
lines.push("  total: wall time from mount to the first painted frame, frame waits included (median unless marked);");
lines.push("  cpu: main-thread CPU time in that span, which other programs on the machine disturb far less;");
lines.push("  build: chart created and data set; draw: the chart's first frame callback; frame: the rest of that");
lines.push("  frame (style, layout, resize observers, paint). build, draw and frame are wall-time medians.");
lines.push("  bare library: createChart and the same series with data ready-made, no theme, no Preact, no effect");
lines.push("  frame to wait for; its builds alternate with the widget's, so the ratio holds under changing load.");
lines.push(`  PriceChart also carries ${charts.inputs.marks} trade marks and ${charts.inputs.levels} levels; LineChart is in percent mode with one band.`);
lines.push("");
lines.push("Shipped page (vite build)                       raw kB  gzip-9 kB  brotli-11 kB");
const sizeRow = (label, rows) => `  ${label.padEnd(44)} ${kb(sum(rows, "raw"))}    ${kb(sum(rows, "gzip"))}      ${kb(sum(rows, "brotli"))}`;
for (const f of sizes.shipped) lines.push(`${sizeRow(f.file, [f])}${sizes.signedOut.includes(f.file) ? "   loaded by index.html" : ""}`);
const signedOut = sizes.shipped.filter((f) => sizes.signedOut.includes(f.file));
const signedOutBrotli = sum(signedOut, "brotli");
const shippedBrotli = sum(sizes.shipped, "brotli");
lines.push(
  `${sizeRow("signed out: entry script + style sheet", signedOut)}   target <= ${SIGNED_OUT_BROTLI_TARGET / 1000} kB brotli ${verdict(signedOutBrotli <= SIGNED_OUT_BROTLI_TARGET)}`,
);
lines.push(
  `${sizeRow(`all ${sizes.shipped.length} scripts and style sheets`, sizes.shipped)}   target <= ${SHIPPED_BROTLI_TARGET / 1000} kB brotli ${verdict(shippedBrotli <= SHIPPED_BROTLI_TARGET)}`,
);
lines.push(
  `  for scale, the bench page (Preact + chart widgets + chart library + style sheet): ` +
    `${kb(sum(sizes.chartsPage, "brotli")).trim()} kB brotli, ${kb(sum(sizes.chartsPage, "gzip")).trim()} kB gzip`,
);
lines.push("  (kB = 1,000 bytes)");
lines.push("");
lines.push(`Load average (1/5/15 min): before ${loadBefore.map((v) => v.toFixed(2)).join(" ")}, after ${loadAfter.map((v) => v.toFixed(2)).join(" ")}`);
console.log(lines.join("\n"));

const results = join(repo, "bench/results");
mkdirSync(results, { recursive: true });
writeFileSync(
  join(results, "web.json"),
  JSON.stringify({ when: new Date().toISOString(), repeats, warmup, load: { before: loadBefore, after: loadAfter }, charts, sizes }, null, 2) + "\n",
);
