import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../client/ApiError";
import { getCalendar, getHistory, getIndices, getQuotes, getScreenerPresets, screenStocks } from "../../client/market";
import { getIntel, getNewsSignal, getWorldNews } from "../../client/news";
import type { IntelReport } from "../../client/types/Intel";
import type { WorldNews } from "../../client/types/News";
import type { ScreenerAnswer } from "../../client/types/Screener";
import { createWatchlist, deleteWatchlist, listWatchlists } from "../../client/watchlists";
import { renderInFrame } from "../../testing/renderInFrame";
import { IntelView } from "./IntelView";
import { MarketView } from "./MarketView";
import { ScreenerPanel } from "./ScreenerPanel";
import { useIndexHistories } from "./useIndexHistories";
import { REFRESH_MS, WatchlistsView } from "./WatchlistsView";
import { WorldNewsPanel } from "./WorldNewsPanel";

vi.mock("../../client/market", () => ({
  getCalendar: vi.fn(),
  getIndices: vi.fn(),
  getHistory: vi.fn(),
  getQuotes: vi.fn(),
  getScreenerPresets: vi.fn(),
  screenStocks: vi.fn(),
}));
vi.mock("../../client/news", () => ({ getIntel: vi.fn(), getNewsSignal: vi.fn(), getWorldNews: vi.fn(), getHeadlines: vi.fn() }));
vi.mock("../../client/watchlists", () => ({ listWatchlists: vi.fn(), createWatchlist: vi.fn(), deleteWatchlist: vi.fn() }));

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const row = (symbol: string, r1 = 1) => ({
  symbol,
  price: 100,
  return_1m_pct: r1,
  return_6m_pct: -2.5,
  rsi14: 55.1,
  volatility_ann_pct: 20.12,
  dist_52w_high_pct: -3.4,
});

beforeEach(() => vi.resetAllMocks());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("ScreenerPanel", () => {
  it("drops the answer of a preset that is no longer selected and opens a row's stock", async () => {
    vi.mocked(getScreenerPresets).mockResolvedValue({ momentum: "Rising", oversold: "Beaten down" });
    const slow = deferred<ScreenerAnswer>();
    vi.mocked(screenStocks).mockImplementation((preset) =>
      preset === "momentum" ? slow.promise : Promise.resolve({ results: [row("KO", 0)], note: "oversold note" }),
    );
    const { frame } = renderInFrame(<ScreenerPanel />);
    fireEvent.click(await screen.findByRole("button", { name: "oversold" }));
    await screen.findByText("oversold note");
    await act(async () => slow.resolve({ results: [row("NVDA")], note: "momentum note" }));
    expect(screen.queryByText("NVDA")).toBeNull();
    expect(screen.getByText("Beaten down")).toBeTruthy();
    // A return of exactly 0 is shown as up.
    expect(screen.getByText("0%").className).toContain("up");
    fireEvent.click(screen.getByText("KO"));
    expect(frame.open).toHaveBeenCalledWith("KO");
  });

  it("keeps the last rows under the error, and says when nothing matches", async () => {
    vi.mocked(getScreenerPresets).mockResolvedValue({ momentum: "Rising", value: "Cheap" });
    vi.mocked(screenStocks)
      .mockResolvedValueOnce({ results: [row("AAPL")], note: "n1" })
      .mockRejectedValueOnce(new ApiError(503, "Screener down"))
      .mockResolvedValueOnce({ results: [], note: "n3" });
    renderInFrame(<ScreenerPanel />);
    await screen.findByText("AAPL");
    fireEvent.click(await screen.findByRole("button", { name: "value" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Could not load the screen: Screener down");
    expect(screen.getByText("AAPL")).toBeTruthy();
    expect(screen.getByText("n1")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "momentum" }));
    // The new run starts without the old failure.
    expect(screen.queryByRole("alert")).toBeNull();
    await screen.findByText("Nothing matches right now.");
    expect(screen.getByText("n3")).toBeTruthy();
  });
});

describe("useIndexHistories", () => {
  function Probe({ period }: { period: "1mo" | "6mo" | "1y" }) {
    const { bars } = useIndexHistories(period);
    return <output>{JSON.stringify(Object.fromEntries(Object.entries(bars).map(([k, v]) => [k, v[0]?.t])))}</output>;
  }

  it("never mixes the bars of two periods after a quick switch", async () => {
    const pending = new Map<string, ReturnType<typeof deferred<{ bars: { t: string; c: number }[] }>>>();
    vi.mocked(getHistory).mockImplementation((symbol, range) => {
      const d = deferred<{ bars: { t: string; c: number }[] }>();
      pending.set(`${symbol} ${range}`, d);
      return d.promise;
    });
    const view = renderInFrame(<Probe period="6mo" />);
    view.rerender(<Probe period="1y" />);
    await act(async () => pending.get("SPY 1y")?.resolve({ bars: [{ t: "1y", c: 1 }] }));
    await act(async () => pending.get("SPY 6mo")?.resolve({ bars: [{ t: "6mo", c: 1 }] }));
    await act(async () => pending.get("QQQ 1y")?.reject(new Error("down")));
    await act(async () => pending.get("DIA 1y")?.resolve({ bars: [{ t: "1y", c: 1 }] }));
    expect(screen.getByRole("status").textContent).toBe('{"SPY":"1y","DIA":"1y"}');
    expect(pending.has("QQQ 6mo")).toBe(false);
  });
});

describe("MarketView", () => {
  it("gives up on tiles and the chart whose calls failed, with one Retry each, and Retry fills them", async () => {
    const down = new ApiError(500, { detail: "Internal Server Error" });
    vi.mocked(getIndices).mockRejectedValueOnce(down).mockResolvedValue({ SPY: { price: 500, change_pct: 1 } } as never);
    vi.mocked(getCalendar).mockResolvedValue({ open_now: true, trading_day: true, close: "16:00", upcoming_holidays: [] } as never);
    vi.mocked(getHistory).mockRejectedValue(down);
    vi.mocked(getScreenerPresets).mockResolvedValue({});
    vi.mocked(screenStocks).mockResolvedValue({ results: [], note: "" } as never);
    renderInFrame(<MarketView />);
    await waitFor(() => expect(screen.getAllByRole("button", { name: "Retry" })).toHaveLength(2));
    // No tile still reads as waiting once its call has failed.
    expect(screen.queryByText("...")).toBeNull();
    expect(screen.getByText("Open")).toBeTruthy();

    vi.mocked(getHistory).mockResolvedValue({ bars: [{ t: "2026-03-02", c: 1 }] } as never);
    for (const retry of screen.getAllByRole("button", { name: "Retry" })) fireEvent.click(retry);
    await waitFor(() => expect(screen.queryAllByRole("button", { name: "Retry" })).toHaveLength(0));
    expect(screen.getByText("$500.00")).toBeTruthy();
  });
});

const world = (title: string, extra: Partial<WorldNews> = {}): WorldNews => ({
  items: [{ title, summary: "s", source: "Selmora Wire", published: "", link: "javascript:alert(1)", image: "", score: 0.5 }],
  regions: { all: "World", europe: "Europe" },
  sources: [{ name: "Selmora Wire", ok: true, items: 1 }],
  summary: { count: 1, mean_score: 0.5 },
  note: "",
  ...extra,
});

describe("WorldNewsPanel", () => {
  it("drops an answer a newer region replaced, shows markup as text and links only web addresses", async () => {
    const first = deferred<WorldNews>();
    vi.mocked(getWorldNews).mockImplementation((region) =>
      region === "all" ? first.promise : Promise.resolve(world("<b>Europe</b> & more")),
    );
    renderInFrame(<WorldNewsPanel />);
    // Before the first answer there is only the whole world.
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["World"]);
    await act(async () => first.resolve(world("Old world")));
    fireEvent.click(await screen.findByRole("tab", { name: "Europe" }));
    const title = await screen.findByText("<b>Europe</b> & more");
    expect(title.querySelector("b")).toBeNull();
    expect(screen.queryByText("Old world")).toBeNull();
    // A javascript: story is a card without a link.
    expect(document.querySelector("a")).toBeNull();
    expect(document.querySelector(".pic.ph")).not.toBeNull();
  });

  it("names the outlets that failed and shows the empty card", async () => {
    vi.mocked(getWorldNews).mockResolvedValue(
      world("x", {
        items: [],
        summary: { count: 0, mean_score: null },
        sources: [
          { name: "A", ok: false, items: 0 },
          { name: "B", ok: false, items: 0 },
        ],
      }),
    );
    renderInFrame(<WorldNewsPanel />);
    expect(
      await screen.findByText("0 stories from 0 outlets · overall tone mixed · unavailable now: A, B"),
    ).toBeTruthy();
    expect(screen.getByText("No stories match. Try another region or search.")).toBeTruthy();
  });

  it("searches the trimmed text once, and opens a web link without opener or referrer", async () => {
    vi.mocked(getWorldNews).mockResolvedValue(world("Oil", { items: [{ ...world("Oil").items[0]!, link: "https://a.example/x" }] }));
    renderInFrame(<WorldNewsPanel />);
    await screen.findByText("Oil");
    const field = screen.getByRole("searchbox", { name: "Search headlines" });
    fireEvent.input(field, { target: { value: "  oil  " } });
    fireEvent.submit(field.closest("form")!);
    fireEvent.submit(field.closest("form")!);
    await waitFor(() => expect(getWorldNews).toHaveBeenCalledTimes(2));
    expect(vi.mocked(getWorldNews).mock.calls[1]).toEqual(["all", "oil"]);
    const link = document.querySelector("a")!;
    expect(link.getAttribute("rel")).toBe("noopener noreferrer");
    expect(link.getAttribute("target")).toBe("_blank");
  });
});

const report = (over: Partial<IntelReport> = {}): IntelReport => ({
  ticker: "NVDA",
  sentiment: { weighted_score: null, label: "positive", positive: 1, negative: 0, neutral: 2, caveat: "c" },
  counts: { news: 1, social: 0 },
  items: [
    { title: "T", url: "", verified: false, source: "s", event: "price_move", sentiment: "positive", relevance: 0.125, reliability: null },
  ],
  sources: { selmora_wire: { ok: true, items: 1 }, x: { ok: false, items: 0, error: "timeout" } },
  by_event: { analyst_rating: 1 },
  note: "n",
  ...over,
});

describe("IntelView", () => {
  it("collects the trimmed capital ticker, and a failed check reads n/a", async () => {
    vi.mocked(getIntel).mockResolvedValue(report());
    vi.mocked(getNewsSignal).mockRejectedValue(new ApiError(500, "x"));
    renderInFrame(<IntelView />);
    const field = screen.getByRole("textbox", { name: "Ticker" });
    fireEvent.input(field, { target: { value: "   " } });
    fireEvent.submit(field.closest("form")!);
    expect(getIntel).not.toHaveBeenCalled();
    fireEvent.input(field, { target: { value: "  nvda " } });
    fireEvent.submit(field.closest("form")!);
    await screen.findByText("Open NVDA in the engine");
    await waitFor(() => expect(getNewsSignal).toHaveBeenCalledWith("NVDA"));
    expect(getIntel).toHaveBeenCalledWith("NVDA");
    const tiles = Array.from(document.querySelectorAll(".kpi")).map((k) => k.textContent);
    expect(tiles[0]).toBe("Weighted tonen/apositive");
    expect(tiles[3]).toBe("Bot's news checkn/a");
    expect(screen.getByText("X: failed (timeout)").className).toBe("chip live");
    expect(screen.getByText("13%")).toBeTruthy();
    expect(screen.getByText("n/a", { selector: "td" })).toBeTruthy();
    expect(screen.getByText("analyst rating 1")).toBeTruthy();
  });

  it("reads a block's reason and says X is not configured when it is not asked", async () => {
    vi.mocked(getIntel).mockResolvedValue(report({ sources: { selmora_wire: { ok: true, items: 1 } } }));
    vi.mocked(getNewsSignal).mockResolvedValue({ blocks_buys: true, reason: "news:legal_regulatory_risk", event_risk_mentions: 2 });
    renderInFrame(<IntelView />);
    const field = screen.getByRole("textbox", { name: "Ticker" });
    fireEvent.input(field, { target: { value: "nvda" } });
    fireEvent.submit(field.closest("form")!);
    expect(await screen.findByText("legal regulatory risk")).toBeTruthy();
    expect(screen.getByText("Blocking buys").className).toContain("down");
    expect(screen.getByText(/^X: not configured/)).toBeTruthy();
  });
});

describe("WorldNewsPanel failures", () => {
  it("clears the last failure when a new load starts, and drops a picture that fails to load", async () => {
    const europe = deferred<WorldNews>();
    vi.mocked(getWorldNews)
      .mockResolvedValueOnce(world("First", { items: [{ ...world("First").items[0]!, image: "https://img.example/1.jpg" }] }))
      .mockRejectedValueOnce(new ApiError(502, "News is down"))
      .mockReturnValueOnce(europe.promise);
    renderInFrame(<WorldNewsPanel />);
    await screen.findByText("First");
    const picture = document.querySelector("img.pic")!;
    fireEvent.error(picture);
    expect(document.querySelector(".pic")).toBeNull();

    fireEvent.input(screen.getByRole("searchbox"), { target: { value: "oil" } });
    fireEvent.submit(screen.getByRole("search"));
    expect((await screen.findByRole("alert")).textContent).toBe("News is down");
    expect(screen.getByText("First")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Europe" }));
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => europe.resolve(world("Europe now")));
    await screen.findByText("Europe now");
  });
});

describe("WatchlistsView", () => {
  it("shows the lists at once and fills the prices in when the quotes arrive", async () => {
    vi.mocked(listWatchlists).mockResolvedValue([{ id: 1, name: "Tech", symbols: ["AAPL"] }]);
    const quotes = deferred<Awaited<ReturnType<typeof getQuotes>>>();
    vi.mocked(getQuotes).mockReturnValue(quotes.promise);
    renderInFrame(<WatchlistsView />);
    await screen.findByRole("heading", { name: "Tech" });
    expect(screen.getByText("…")).toBeTruthy();
    await act(async () => quotes.resolve({ AAPL: { price: 12.5, change_pct: -1, exchange: "NASDAQ" } }));
    await screen.findByText("$12.50");
    expect(screen.getByText("-1.00%").className).toContain("down");
  });

  it("names a failed first quotes call above the lists", async () => {
    vi.mocked(listWatchlists).mockResolvedValue([{ id: 1, name: "Tech", symbols: ["AAPL"] }]);
    vi.mocked(getQuotes).mockRejectedValue(new ApiError(503, "Quotes are down"));
    renderInFrame(<WatchlistsView />);
    expect((await screen.findByRole("alert")).textContent).toBe("Quotes are down");
    expect(screen.getByRole("heading", { name: "Tech" })).toBeTruthy();
    expect(screen.getByText("…")).toBeTruthy();
  });

  it("never overlaps the timer with the refresh after a create, and applies the newest answer", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const lists = [{ id: 1, name: "Tech", symbols: ["AAPL", "VOD.L"] }];
    const slow = deferred<typeof lists>();
    vi.mocked(listWatchlists).mockResolvedValueOnce(lists).mockReturnValueOnce(slow.promise);
    vi.mocked(getQuotes).mockResolvedValue({
      AAPL: { price: 10, change_pct: 0, exchange: "NASDAQ" },
      "VOD.L": { error: "unsupported_exchange" },
    });
    renderInFrame(<WatchlistsView />);
    await screen.findByText("$10.00");
    expect(screen.getByText("+0.00%").className).toContain("up");
    expect(screen.getByText("—")).toBeTruthy();
    expect(screen.getByText("unsupported")).toBeTruthy();

    // A timed refresh hangs; the next tick is skipped while it runs.
    await act(async () => {
      vi.advanceTimersByTime(REFRESH_MS);
    });
    await act(async () => {
      vi.advanceTimersByTime(REFRESH_MS);
    });
    expect(listWatchlists).toHaveBeenCalledTimes(2);

    // A create refreshes at once; the hung answer, when it comes, counts for nothing.
    const newer = [...lists, { id: 2, name: "Drinks", symbols: ["KO"] }];
    vi.mocked(createWatchlist).mockResolvedValue(newer[1]!);
    vi.mocked(listWatchlists).mockResolvedValue(newer);
    fireEvent.input(screen.getByRole("textbox", { name: "Watchlist name" }), { target: { value: " Drinks" } });
    fireEvent.input(screen.getByRole("textbox", { name: "Symbols" }), { target: { value: "ko,, pep ," } });
    fireEvent.submit(screen.getByRole("button", { name: "Create" }).closest("form")!);
    await screen.findByRole("heading", { name: "Drinks" });
    expect(createWatchlist).toHaveBeenCalledWith({ name: "Drinks", symbols: ["ko", "pep"] });
    await act(async () => slow.resolve([]));
    expect(screen.getByRole("heading", { name: "Drinks" })).toBeTruthy();
    expect((screen.getByRole("textbox", { name: "Watchlist name" }) as HTMLInputElement).value).toBe("");
  });

  it("keeps the fields when the service refuses, and a silent timed failure keeps the screen", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    vi.mocked(listWatchlists)
      .mockResolvedValueOnce([{ id: 1, name: "Tech", symbols: [] }])
      .mockRejectedValueOnce(new ApiError(503, "Store down"));
    vi.mocked(createWatchlist).mockRejectedValue(new ApiError(409, { error: "limit_reached", limit: 1 }));
    renderInFrame(<WatchlistsView />);
    await screen.findByRole("heading", { name: "Tech" });
    await act(async () => {
      vi.advanceTimersByTime(REFRESH_MS);
    });
    await waitFor(() => expect(listWatchlists).toHaveBeenCalledTimes(2));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("heading", { name: "Tech" })).toBeTruthy();

    // A name the service would refuse is refused here, by the same rule, and nothing is sent.
    fireEvent.input(screen.getByRole("textbox", { name: "Watchlist name" }), { target: { value: " \u200b " } });
    fireEvent.submit(screen.getByRole("button", { name: "Create" }).closest("form")!);
    expect((await screen.findByRole("alert")).textContent).toBe("Give the watchlist a name.");
    expect(createWatchlist).not.toHaveBeenCalled();

    fireEvent.input(screen.getByRole("textbox", { name: "Watchlist name" }), { target: { value: "More" } });
    fireEvent.submit(screen.getByRole("button", { name: "Create" }).closest("form")!);
    expect((await screen.findByRole("alert")).textContent).toBe("You've reached your plan's limit.");
    expect((screen.getByRole("textbox", { name: "Watchlist name" }) as HTMLInputElement).value).toBe("More");
    expect(deleteWatchlist).not.toHaveBeenCalled();
  });
});
