import { act, cleanup, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AnalysisReport } from "../../client/types/AnalysisReport";
import { fake } from "../../testing/fakeChartLibrary";
import { renderInFrame } from "../../testing/renderInFrame";
import { sampleMe } from "../../testing/sampleMe";
import { calls, json, scriptService } from "../../testing/scriptedService";
import { HomeView } from "./HomeView";
import { feedTrouble, greetingFor, nameFromEmail, signalTickers, verdict } from "./homeText";

vi.mock("lightweight-charts", async () => (await import("../../testing/fakeChartLibrary")).fakeLibrary());

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const settle = () => act(async () => new Promise((done) => setTimeout(done, 0)));

const layers = (...passed: boolean[]) => passed.map((p, i) => ({ layer: `Layer${String(i)}`, passed: p, detail: "d" }));
const report = (core: Partial<NonNullable<AnalysisReport["core"]>> | null, ok = true): AnalysisReport =>
  ({ ok, symbol: "X", core: core && { entry: false, exit: false, layers: [], factors: {}, ...core } }) as AnalysisReport;

describe("Home wording", () => {
  it.each([
    [0, "Good morning"],
    [11, "Good morning"],
    [12, "Good afternoon"],
    [17, "Good afternoon"],
    [18, "Good evening"],
  ])("hour %i greets %s", (hour, text) => expect(greetingFor(hour)).toBe(text));

  it.each([
    ["jane.doe@x.com", "Jane"],
    ["j_smith@x.com", "J"],
    ["mary-ann@x.com", "Mary"],
    ["bob@x.com", "Bob"],
  ])("%s is greeted as %s", (email, name) => expect(nameFromEmail(email)).toBe(name));

  it("takes the first six distinct watchlist tickers, or four defaults", () => {
    const lists = [
      { id: 1, name: "a", symbols: ["A", "B", "C", "A", "D"] },
      { id: 2, name: "b", symbols: ["E", "B", "F", "G", "H", "I"] },
    ];
    expect(signalTickers(lists)).toEqual(["A", "B", "C", "D", "E", "F"]);
    expect(signalTickers([])).toEqual(["AAPL", "MSFT", "NVDA", "JPM"]);
    expect(signalTickers([{ id: 1, name: "empty", symbols: [] }])).toEqual(["AAPL", "MSFT", "NVDA", "JPM"]);
  });

  it.each([
    [{ providers: { a: { status: "ok" }, b: { status: "unknown" } } }, false],
    [{ providers: { a: { status: "degraded" } } }, true],
    [{ global_halt: true }, true],
    [{}, false],
  ])("feeds %j are in trouble: %s", (engine, trouble) => expect(feedTrouble(engine)).toBe(trouble));

  it.each([
    [undefined, "Thinking...", ""],
    ["failed" as const, "No data", ""],
    [{ ...report(null, false), note: "Unknown ticker" }, "Unknown ticker", ""],
    [report(null), "Not enough history to judge", ""],
    [report({ entry: true, layers: layers(true, true) }), "Buy signal: every check passed", "up"],
    [report({ exit: true, layers: layers(true, false) }), "Stay out: the trend has turned", "down"],
    [report({ layers: layers(true, false, false) }), "Waiting: 1 of 3 checks pass, still missing: layer1", ""],
  ])("verdict of %j", (answer, text, cls) => expect(verdict(answer)).toEqual({ text, cls }));
});

describe("HomeView", () => {
  it("encodes each ticker as one path segment and stops asking once the view is gone", async () => {
    let release!: () => void;
    const held = new Promise<void>((done) => (release = done));
    const sent = scriptService({
      "GET /api/v1/watchlists": () => json(200, [{ id: 1, name: "x", symbols: ["../me?x", "MSFT", "NVDA"] }]),
      "GET /api/v1/quant/analyze/..%2Fme%3Fx": async () => {
        await held;
        return json(200, report(null));
      },
    });
    const { unmount } = renderInFrame(<HomeView />);
    await settle();
    expect(screen.getAllByText("Thinking...")).toHaveLength(3);
    unmount();
    // Preact runs the clean-up of an unmounted view's effects after the next frame.
    await act(async () => new Promise<void>((frame) => requestAnimationFrame(() => frame())));
    release();
    await settle();
    await settle();
    expect(calls(sent).filter((c) => c.includes("/analyze/"))).toEqual(["GET /api/v1/quant/analyze/..%2Fme%3Fx"]);
  });

  it("draws the account value once: the signals filling in leave the chart as it is", async () => {
    fake.reset();
    let release!: () => void;
    const held = new Promise<void>((done) => (release = done));
    scriptService({
      "GET /api/v1/quant/performance": () =>
        json(200, { equity_curve: [{ day: "2026-03-02", equity: 100 }, { day: "2026-03-03", equity: 101 }] }),
      "GET /api/v1/watchlists": () => json(200, [{ id: 1, name: "x", symbols: ["AAPL", "MSFT", "NVDA"] }]),
      "GET /api/v1/quant/analyze/MSFT": async () => {
        await held;
        return json(200, report(null));
      },
    });
    renderInFrame(<HomeView />);
    await settle();
    const drawn = fake.charts[0]?.series[0];
    expect(drawn?.data).toHaveLength(2);
    release();
    await settle();
    await settle();
    expect(screen.queryByText("Thinking...")).toBeNull();
    expect(fake.charts).toHaveLength(1);
    expect(fake.charts[0]?.series).toEqual([drawn]);
  });

  it("shows the real-money account that can trade, with n/a for a missing balance", async () => {
    scriptService({
      "GET /api/v1/quant/engine": () => json(200, { active_strategies: [{}], providers: { p: { status: "down" } } }),
      "GET /api/v1/quant/performance": () => json(200, { equity_curve: [{ day: "2026-03-02", equity: 1 }] }),
      "GET /api/v1/brokerages": () =>
        json(200, [
          { id: "paper", provider: "paper", label: "Practice", status: "active", can_trade: true, real_money: false },
          { id: 4, provider: "x_live", label: "Off", status: "revoked", can_trade: true, real_money: true },
          { id: 5, provider: "x_live", label: "Live", status: "active", can_trade: true, real_money: true },
        ]),
      "GET /api/v1/portfolio/connections/5": () => json(200, { positions: [{ symbol: "KO", qty: 3 }] }),
      "GET /api/v1/watchlists": () => json(500, { detail: "down" }),
    });
    renderInFrame(<HomeView />, { me: { ...sampleMe, email: "ann.lee@example.com" } });
    await settle();
    await settle();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toMatch(/^Good (morning|afternoon|evening), Ann\.$/);
    expect(document.querySelector(".lead")?.textContent).toBe(
      "The bot is running 1 strategy and holding 1 stock. One of the data feeds is having trouble, so some numbers may be late.",
    );
    expect(screen.getByText("Live (real money)")).toBeTruthy();
    expect(screen.getAllByText("n/a")).toHaveLength(3);
    expect(screen.getByText("Holding KO (3)")).toBeTruthy();
    expect(document.querySelectorAll(".sig")).toHaveLength(0);
    expect(screen.getByText("The chart fills in once the bot has run for a couple of days.")).toBeTruthy();
  });

  it("offers to connect a broker when none can trade, and says the bot is idle", async () => {
    scriptService({
      "GET /api/v1/quant/engine": () => json(200, { active_strategies: [] }),
      "GET /api/v1/brokerages": () => json(200, [{ id: 5, label: "View", status: "active", can_trade: false, real_money: true }]),
      "GET /api/v1/watchlists": () => json(200, []),
    });
    renderInFrame(<HomeView />);
    await settle();
    expect(screen.getByRole("button", { name: "Connect a broker" })).toBeTruthy();
    expect(document.querySelector(".lead")?.textContent).toBe("The bot is idle. Turn on a strategy to put it to work.");
    expect([...document.querySelectorAll(".sig b")].map((b) => b.textContent)).toEqual(["AAPL", "MSFT", "NVDA", "JPM"]);
  });

  it("shows each part whose call failed as its error with Retry, never as no broker or a bot still being checked", async () => {
    let failing = true;
    const down = (body: unknown) => () => (failing ? json(500, { detail: "Service down" }) : json(200, body));
    scriptService({
      "GET /api/v1/quant/engine": down({ active_strategies: [] }),
      "GET /api/v1/brokerages": down([]),
      "GET /api/v1/quant/performance": down({ equity_curve: [] }),
      "GET /api/v1/watchlists": down([]),
      "GET /api/v1/approvals": () => json(200, []),
    });
    renderInFrame(<HomeView />);
    await settle();
    // Each names the part that failed.
    expect(screen.getAllByRole("alert").map((a) => a.textContent)).toEqual(
      ["the bot's status", "your broker account", "your watchlists", "the account value"].map(
        (what) => `Could not load ${what}: Service down`,
      ),
    );
    expect(screen.queryByRole("button", { name: "Connect a broker" })).toBeNull();
    expect(screen.queryByText("Checking on the bot...")).toBeNull();

    failing = false;
    for (const retry of screen.getAllByRole("button", { name: "Retry" })) retry.click();
    await settle();
    await settle();
    expect(screen.queryAllByRole("alert")).toHaveLength(0);
    expect(screen.getByRole("button", { name: "Connect a broker" })).toBeTruthy();
    expect([...document.querySelectorAll(".sig b")].map((b) => b.textContent)).toEqual(["AAPL", "MSFT", "NVDA", "JPM"]);
  });
});

