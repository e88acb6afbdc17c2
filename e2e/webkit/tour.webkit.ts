// Every tab in the navigation, in both themes, in the engine users run: the tab's title
// shows, and no uncaught error, console error or policy violation happens on the way. A
// screenshot of each lands in <build>/webkit-shots for a person to look at. The tabs are
// read from the page's navigation, so new views join the tour by themselves.
import { readdirSync, readFileSync } from "node:fs";
import { expect, test } from "@playwright/test";
import { AppWindow, BUILD_DIR, OPERATOR_ACCOUNT, PRO_ACCOUNT, type Account, type Watched } from "./support/window";

const SHOTS = `${BUILD_DIR}/webkit-shots`;
const slug = (label: string) => label.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "");

interface Visit {
  tab: string;
  theme: string;
  title: string;
  selected: string;
  watched: Watched;
  strayScrollbars: string[];
}

// Boxes that scroll by a few pixels only: a scroll bar WebKit draws (Playwright's Chromium
// hides scroll bars, so the browser specs never show these). Reported, not failed: the fix
// belongs to the style sheet.
const STRAY_SCROLLBARS = `return [...document.querySelectorAll('main *, aside *')].filter((e) => {
  const style = getComputedStyle(e);
  const y = e.scrollHeight - e.clientHeight, x = e.scrollWidth - e.clientWidth;
  return (/auto|scroll/.test(style.overflowY) && y > 0 && y <= 4) || (/auto|scroll/.test(style.overflowX) && x > 0 && x <= 4);
}).map((e) => e.tagName.toLowerCase() + (e.className ? '.' + String(e.className).trim().split(/\\s+/).join('.') : ''));`;

/** Visits each tab (except those in `skip`) in the dark, then the light theme; returns what each showed. */
async function tour(app: AppWindow, who: string, skip: string[]): Promise<{ tabs: string[]; visits: Visit[] }> {
  const tabs = await app.navigation();
  expect(tabs.length, "tabs in the navigation").toBeGreaterThan(0);
  const visits: Visit[] = [];
  for (const theme of ["dark", "light"]) {
    if ((await app.run<string>("return document.documentElement.dataset.theme")) !== theme) {
      await app.click("button[aria-label='Switch colour theme']");
      await expect.poll(() => app.run<string>("return document.documentElement.dataset.theme")).toBe(theme);
    }
    for (const [index, tab] of tabs.entries()) {
      if (skip.includes(tab)) continue;
      await app.click('nav[aria-label="Main"] button', tab);
      const selected = () => app.text('nav[aria-label="Main"] button[aria-current="page"]');
      await expect.poll(selected, `${tab} is the selected tab`).toBe(tab);
      // The first tab (Home) carries no page header; every other one shows its label as the title.
      if (index > 0) await expect.poll(() => app.text("main h1"), `${tab} shows its title`).toBe(tab);
      await app.settle();
      await idle(app, `${who} ${theme} ${tab}`);
      app.screenshot(`${SHOTS}/${who}-${theme}-${String(index + 1).padStart(2, "0")}-${slug(tab)}.png`);
      visits.push({
        tab,
        theme,
        title: await app.text("main h1"),
        selected: await selected(),
        watched: await app.watched(),
        strayScrollbars: await app.run<string[]>(STRAY_SCROLLBARS),
      });
    }
  }
  return { tabs, visits };
}

// What a view shows while a part of it still waits for an answer.
const WAITING = `return document.querySelectorAll("main .skel, main [aria-busy='true']").length +
  [...document.querySelectorAll("main *")].filter((e) => e.children.length === 0 && /^Loading/.test(e.textContent ?? "")).length`;

/**
 * Waits until the view has its answers: nothing in it still shows a loading state, and the
 * page has asked for nothing new since the last look. A view still loading after 20 s is
 * noted (the browser specs judge loading states) and its screenshot taken as it is.
 */
async function idle(app: AppWindow, where: string): Promise<void> {
  const requests = () => app.run<number>("return performance.getEntriesByType('resource').length");
  let last = -1;
  const settled = async () => {
    const now = await requests();
    const steady = now === last;
    last = now;
    return steady && (await app.run<number>(WAITING)) === 0;
  };
  try {
    await expect.poll(settled, { intervals: [250, 500], timeout: 20_000 }).toBe(true);
  } catch {
    test.info().annotations.push({ type: "still loading", description: where });
    console.log(`note - ${where}: still loading after 20 s`);
  }
}

function reportStrayScrollbars(visits: Visit[]): void {
  const found = visits.filter((v) => v.theme === "dark" && v.strayScrollbars.length > 0);
  for (const v of found) {
    const description = `${v.tab}: ${[...new Set(v.strayScrollbars)].join(", ")} scroll by a pixel or few`;
    test.info().annotations.push({ type: "stray scroll bar", description });
    console.log(`note - ${description}`);
  }
}

const problems = (visits: Visit[]) =>
  visits
    .filter((v) => v.watched.errors.length + v.watched.console.length + v.watched.violations.length > 0)
    .map((v) => ({ tab: v.tab, theme: v.theme, ...v.watched }));

let open: AppWindow[] = [];
test.afterEach(async () => {
  await Promise.all(open.map((app) => app.close().catch(() => undefined)));
  open = [];
});

async function signedInAs(account: Account): Promise<AppWindow> {
  const app = await AppWindow.open();
  open.push(app);
  await app.signIn(account);
  return app;
}

test("every tab of the pro user's navigation shows its title without errors, in both themes", async () => {
  const app = await signedInAs(PRO_ACCOUNT);
  const { tabs, visits } = await tour(app, "pro", []);
  reportStrayScrollbars(visits);
  expect(visits).toHaveLength(tabs.length * 2);
  expect(problems(visits)).toEqual([]);
});

test("the operator's own tabs show their titles without errors, in both themes", async () => {
  const pro = await signedInAs(PRO_ACCOUNT);
  const proTabs = await pro.navigation();
  await pro.close();
  open = [];
  const app = await signedInAs(OPERATOR_ACCOUNT);
  const { tabs, visits } = await tour(app, "operator", proTabs);
  reportStrayScrollbars(visits);
  const own = tabs.filter((t) => !proTabs.includes(t));
  expect(own.length, "tabs only an operator sees").toBeGreaterThan(0);
  expect(visits).toHaveLength(own.length * 2);
  expect(problems(visits)).toEqual([]);
});

// The page's scripts by the elements that asked for them: the entry's script element, and the
// module preloads the page adds for each chunk (and its own imports) when a view first needs it.
// WebKit keeps no resource timing for the app's own scheme, so the elements are what is left.
const FETCHED_SCRIPTS = `return [...document.querySelectorAll('script[src], link[rel=modulepreload]')]
  .map((e) => new URL(e.src || e.href)).filter((u) => u.protocol === 'app:' && /^\\/assets\\/.*\\.js$/.test(u.pathname))
  .map((u) => u.pathname);`;

test("signed out, the window runs the entry script alone; every view then opens from its own chunk", async () => {
  const dist = `${BUILD_DIR}/web-dist`;
  const chunks = readdirSync(`${dist}/assets`)
    .filter((name) => name.endsWith(".js"))
    .map((name) => `/assets/${name}`)
    .sort();
  const indexHtml = readFileSync(`${dist}/index.html`, "utf8");
  const entry = /<script\b[^>]*\btype="module"[^>]*\bsrc="([^"]+)"/.exec(indexHtml)?.[1];
  // What the entry imports statically (the JSX runtime may be a file of its own) is preloaded by
  // index.html and belongs to the signed-out screen as much as the entry does.
  const preloaded = [...indexHtml.matchAll(/<link\b[^>]*\brel="modulepreload"[^>]*\bhref="([^"]+)"/g)].map((m) => m[1]!);
  const app = await AppWindow.open();
  open.push(app);
  expect((await app.run<string[]>(FETCHED_SCRIPTS)).sort()).toEqual([entry!, ...preloaded].sort());

  await app.signIn(OPERATOR_ACCOUNT);
  for (const tab of await app.navigation()) {
    await app.click('nav[aria-label="Main"] button', tab);
    await expect.poll(() => app.text('nav[aria-label="Main"] button[aria-current="page"]')).toBe(tab);
    await expect
      .poll(() => app.run<number>("return document.querySelectorAll('.fade > [role=status]').length"), `${tab} has arrived`)
      .toBe(0);
    expect(await app.run<string>("return document.querySelector('.fade')?.textContent ?? ''"), tab).not.toContain("could not be loaded");
  }
  const fetched = await app.run<string[]>(FETCHED_SCRIPTS);
  expect([...fetched].sort(), "every chunk, each asked for once").toEqual(chunks);
  const { errors, console: logged, violations } = await app.watched();
  expect({ errors, logged, violations }).toEqual({ errors: [], logged: [], violations: [] });
});
