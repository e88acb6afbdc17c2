import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { json, scriptService, type Sent } from "../testing/scriptedService";

// Each area module is the only place its paths are written: this table pins every call's
// method, path, body and whether it carries the session. Fresh modules per test, because
// the Google switch is remembered per page.
type Modules = {
  account: typeof import("./account");
  bot: typeof import("./bot");
  brokers: typeof import("./brokers");
  results: typeof import("./results");
  auth: typeof import("./auth");
  market: typeof import("./market");
  news: typeof import("./news");
  risk: typeof import("./risk");
  quant: typeof import("./quant");
  watchlists: typeof import("./watchlists");
  client: typeof import("./ServiceClient");
};
let m: Modules;

beforeEach(async () => {
  vi.resetModules();
  m = {
    account: await import("./account"),
    bot: await import("./bot"),
    brokers: await import("./brokers"),
    results: await import("./results"),
    auth: await import("./auth"),
    market: await import("./market"),
    news: await import("./news"),
    risk: await import("./risk"),
    quant: await import("./quant"),
    watchlists: await import("./watchlists"),
    client: await import("./ServiceClient"),
  };
  sessionStorage.clear();
});
afterEach(() => vi.unstubAllGlobals());

const lab = {
  strategy: "trend_ema",
  symbols: ["aapl", "MSFT"],
  range: "2y",
  initial_capital: 0,
  cost_bps: 1,
  slippage_bps: 5,
  risk_per_trade_pct: 1,
  params: { fast: 0 },
};

const draft = {
  name: "Core",
  kind: "selmora_core",
  symbols: ["aapl", "MSFT"],
  params: { risk_per_trade_pct: 1, park_idle: 1, market_filter: 0 },
  allocation_pct: 20,
  connection_id: null,
  approval: "ask" as const,
};

const limits = {
  max_order_value: 1,
  max_daily_loss_pct: 2,
  max_exposure_pct: 3,
  max_open_positions: 4,
  max_strategy_allocation_pct: 5,
  window_start: "09:30",
  window_end: "16:00",
  approved_symbols: null,
  pdt_guard: true,
};

describe("area calls", () => {
  it.each<[string, (mods: Modules) => Promise<unknown>, string, unknown, boolean]>([
    ["getMe", (x) => x.account.getMe(), "GET /api/v1/me", undefined, true],
    ["getIndices", (x) => x.market.getIndices(), "GET /api/v1/market/indices", undefined, true],
    ["getCalendar", (x) => x.market.getCalendar(), "GET /api/v1/market/calendar", undefined, true],
    ["getHistory", (x) => x.market.getHistory("BRK.B", "6mo"), "GET /api/v1/market/history/BRK.B?range=6mo", undefined, true],
    [
      "getQuotes encodes each symbol",
      (x) => x.market.getQuotes(["AAPL", "A&B", "X,Y"]),
      "GET /api/v1/market/quotes?symbols=AAPL,A%26B,X%2CY",
      undefined,
      true,
    ],
    ["getScreenerPresets", (x) => x.market.getScreenerPresets(), "GET /api/v1/screener/presets", undefined, true],
    ["screenStocks", (x) => x.market.screenStocks("near_52w_high"), "GET /api/v1/screener?preset=near_52w_high&limit=20", undefined, true],
    [
      "getWorldNews encodes the search",
      (x) => x.news.getWorldNews("europe", "oil & gas"),
      "GET /api/v1/newsfeed/world?region=europe&q=oil%20%26%20gas&limit=48",
      undefined,
      true,
    ],
    ["getHeadlines", (x) => x.news.getHeadlines("mine"), "GET /api/v1/newsfeed?scope=mine", undefined, true],
    ["getIntel", (x) => x.news.getIntel("A/B"), "GET /api/v1/intel/A%2FB", undefined, true],
    ["getNewsSignal", (x) => x.news.getNewsSignal("NVDA"), "GET /api/v1/newsfeed/signal/NVDA", undefined, true],
    ["listWatchlists", (x) => x.watchlists.listWatchlists(), "GET /api/v1/watchlists", undefined, true],
    [
      "createWatchlist",
      (x) => x.watchlists.createWatchlist({ name: " Tech ", symbols: ["AAPL"] }),
      "POST /api/v1/watchlists",
      { name: " Tech ", symbols: ["AAPL"] },
      true,
    ],
    ["deleteWatchlist", (x) => x.watchlists.deleteWatchlist(7), "DELETE /api/v1/watchlists/7", undefined, true],
    ["getRiskSettings", (x) => x.risk.getRiskSettings(), "GET /api/v1/risk", undefined, true],
    ["saveRiskSettings", (x) => x.risk.saveRiskSettings(limits), "PUT /api/v1/risk", limits, true],
    ["engageKillSwitch", (x) => x.risk.engageKillSwitch(), "POST /api/v1/risk/kill-switch", undefined, true],
    ["releaseKillSwitch", (x) => x.risk.releaseKillSwitch(), "POST /api/v1/risk/kill-switch/release", undefined, true],
    ["analyzeSymbol", (x) => x.quant.analyzeSymbol("BRK/B.X"), "GET /api/v1/quant/analyze/BRK%2FB.X", undefined, true],
    ["getStrategies", (x) => x.quant.getStrategies(), "GET /api/v1/quant/strategies", undefined, true],
    ["runBacktest", (x) => x.quant.runBacktest(lab), "POST /api/v1/quant/backtest", lab, true],
    ["runWalkForward", (x) => x.quant.runWalkForward(lab), "POST /api/v1/quant/walk-forward", lab, true],
    ["runCompare", (x) => x.quant.runCompare(lab), "POST /api/v1/quant/compare", lab, true],
    ["runMonteCarlo", (x) => x.quant.runMonteCarlo(lab), "POST /api/v1/quant/monte-carlo?paths=1000", lab, true],
    [
      "getCorrelation",
      (x) => x.quant.getCorrelation(["aapl", "msft", "jpm"], "5y_daily"),
      "GET /api/v1/quant/correlation?symbols=aapl%2Cmsft%2Cjpm&range=5y_daily",
      undefined,
      true,
    ],
    ["getStrategyKinds", (x) => x.bot.getStrategyKinds(), "GET /api/v1/strategies/kinds", undefined, true],
    ["listStrategies", (x) => x.bot.listStrategies(), "GET /api/v1/strategies", undefined, true],
    ["createStrategy", (x) => x.bot.createStrategy(draft), "POST /api/v1/strategies", draft, true],
    ["runStrategiesOnce", (x) => x.bot.runStrategiesOnce(), "POST /api/v1/strategies/run-once", undefined, true],
    ["pauseStrategy", (x) => x.bot.pauseStrategy(4), "POST /api/v1/strategies/4/pause", undefined, true],
    ["deleteStrategy encodes the id", (x) => x.bot.deleteStrategy("a/b"), "DELETE /api/v1/strategies/a%2Fb", undefined, true],
    ["backtestStrategy", (x) => x.bot.backtestStrategy(4), "POST /api/v1/strategies/4/backtest", undefined, true],
    ["activateStrategy", (x) => x.bot.activateStrategy(4), "POST /api/v1/strategies/4/activate", undefined, true],
    [
      "activateStrategy accepting the unproven",
      (x) => x.bot.activateStrategy(4, true),
      "POST /api/v1/strategies/4/activate",
      { accept_unproven: true },
      true,
    ],
    ["setStrategyApproval", (x) => x.bot.setStrategyApproval(4, "auto"), "POST /api/v1/strategies/4/approval", { mode: "auto" }, true],
    ["getReadiness", (x) => x.bot.getReadiness(4), "GET /api/v1/strategies/4/readiness", undefined, true],
    ["getExecutionQuality", (x) => x.bot.getExecutionQuality(), "GET /api/v1/trading/execution-quality?days=30", undefined, true],
    ["listConnections", (x) => x.brokers.listConnections(), "GET /api/v1/brokerages", undefined, true],
    ["listApprovals", (x) => x.bot.listApprovals(), "GET /api/v1/approvals", undefined, true],
    ["approveRequest", (x) => x.bot.approveRequest(9), "POST /api/v1/approvals/9/approve", undefined, true],
    ["rejectRequest", (x) => x.bot.rejectRequest(9), "POST /api/v1/approvals/9/reject", undefined, true],
    ["getDecisions", (x) => x.bot.getDecisions(), "GET /api/v1/quant/decisions?limit=300", undefined, true],
    ["getPerformance", (x) => x.results.getPerformance(), "GET /api/v1/quant/performance", undefined, true],
    ["getTrackRecord", (x) => x.results.getTrackRecord(), "GET /api/v1/research/track-record", undefined, true],
    [
      "register",
      (x) => x.auth.register({ email: "a@b.c", password: "pw", accepted_terms: "v1" }),
      "POST /api/v1/auth/register",
      { email: "a@b.c", password: "pw", accepted_terms: "v1" },
      false,
    ],
    ["verifyEmail", (x) => x.auth.verifyEmail("t1"), "POST /api/v1/auth/verify-email", { token: "t1" }, false],
    ["forgotPassword", (x) => x.auth.forgotPassword("a@b.c"), "POST /api/v1/auth/password/forgot", { email: "a@b.c" }, false],
    [
      "resetPassword",
      (x) => x.auth.resetPassword("t2", "new password!"),
      "POST /api/v1/auth/password/reset",
      { token: "t2", new_password: "new password!" },
      false,
    ],
  ])("%s", async (_name, call, request, body, authenticated) => {
    const sent: Sent[] = scriptService({
      "POST /api/v1/auth/login": () => json(200, { access_token: "a1", refresh_token: "r1", device_id: "d" }),
      [request]: () => json(200, { answer: request }),
    });
    await m.client.signIn("a@b.c", "pw");
    await expect(call(m)).resolves.toEqual({ answer: request });
    const last = sent.at(-1);
    expect(`${last?.method} ${last?.path}`).toBe(request);
    expect(last?.body).toEqual(body);
    expect(last?.headers.get("Authorization")).toBe(authenticated ? "Bearer a1" : null);
  });

  it("rejects with the service's detail", async () => {
    scriptService({ "GET /api/v1/risk": () => json(503, { detail: "Risk engine unavailable" }) });
    await expect(m.risk.getRiskSettings()).rejects.toMatchObject({ status: 503, message: "Risk engine unavailable" });
  });
});

describe("googleConfig", () => {
  it.each([
    ["switched on", json(200, { enabled: true, client_id: "cid" }), { enabled: true, client_id: "cid" }],
    ["without a client id", json(200, { enabled: true, client_id: 5 }), { enabled: true, client_id: null }],
    ["read whatever the status", json(503, { enabled: true, client_id: "cid" }), { enabled: true, client_id: "cid" }],
    ["not JSON", new Response("<html>", { status: 200 }), { enabled: false, client_id: null }],
  ])("%s", async (_name, answer, expected) => {
    const sent = scriptService({ "GET /api/v1/auth/google/config": () => answer.clone() });
    expect(await m.auth.googleConfig()).toEqual(expected);
    expect(await m.auth.googleConfig()).toEqual(expected);
    expect(sent).toHaveLength(1);
  });
});

describe("outboxToken", () => {
  const mails = [
    { template: "welcome", payload: { token: "no" } },
    { template: "reset_password", payload: { token: "r" } },
    { template: "verify_email", payload: { token: "t" } },
  ];
  it.each([
    ["the first verification mail", "verify_email", json(200, mails), "t"],
    ["the first reset mail", "reset_password", json(200, mails), "r"],
    ["no mail of that kind", "verify_email", json(200, [{ template: "welcome" }]), null],
    ["no outbox", "reset_password", json(404, { detail: "Not Found" }), null],
    ["not a list", "verify_email", json(200, { template: "verify_email", payload: { token: "t" } }), null],
  ] as const)("%s", async (_name, template, answer, token) => {
    const sent = scriptService({ "GET /api/v1/dev/outbox?to=a%2Bb%40c.d": () => answer });
    expect(await m.auth.outboxToken("a+b@c.d", template)).toBe(token);
    expect(sent[0]?.headers.get("Authorization")).toBeNull();
  });
});
