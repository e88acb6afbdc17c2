import { describe, expect, it } from "vitest";
import { safeWebLink } from "./externalLink";
import { rebasedSeries } from "./marketIndexes";
import { intelAge, relativeAge, toneClass, toneWord } from "./tone";
import { quotedSymbols, splitSymbols } from "./watchlistSymbols";

const NOW = Date.parse("2026-03-02T15:30:00Z");
const ago = (seconds: number) => new Date(NOW - seconds * 1000).toISOString();

describe("tone", () => {
  it.each([
    [0.15, "", "mixed"],
    [-0.15, "", "mixed"],
    [0.16, "up", "leans positive"],
    [-0.2, "down", "leans negative"],
    [0, "", "mixed"],
    [null, "", "mixed"],
    [undefined, "", "mixed"],
  ])("%s reads %j %s", (score, cls, word) => {
    expect(toneClass(score)).toBe(cls);
    expect(toneWord(score)).toBe(word);
  });
});

describe("ages", () => {
  it.each([
    [ago(20), "just now", "1 min ago"],
    [ago(30), "1 min ago", "1 min ago"],
    [ago(-600), "just now", "1 min ago"],
    [ago(59 * 60), "59 min ago", "59 min ago"],
    [ago(90 * 60), "2 h ago", "2 h ago"],
    [ago(36 * 3600), "2 d ago", "2 d ago"],
    [undefined, "", "time unknown"],
    ["not a date", "", "time unknown"],
  ])("%s", (published, story, item) => {
    expect(relativeAge(published, NOW)).toBe(story);
    expect(intelAge(published, NOW)).toBe(item);
  });
});

describe("safeWebLink", () => {
  it.each([
    ["https://news.example/a?b=1", "https://news.example/a?b=1"],
    ["http://127.0.0.1:8000/news/story/x", "http://127.0.0.1:8000/news/story/x"],
    ["javascript:alert(1)", undefined],
    ["JavaScript:alert(1)", undefined],
    ["data:text/html,<b>x</b>", undefined],
    ["file:///etc/passwd", undefined],
    ["/relative", undefined],
    ["", undefined],
  ])("%s", (link, expected) => expect(safeWebLink(link)).toBe(expected));
});

describe("watchlist symbols", () => {
  it("splits at runs of blanks and commas, keeping case and dropping empty pieces", () => {
    expect(splitSymbols("aapl,  MSFT ,,  ko,")).toEqual(["aapl", "MSFT", "ko"]);
    expect(splitSymbols("   ")).toEqual([]);
  });

  it("quotes each symbol once, first lists first, at most 25", () => {
    const many = Array.from({ length: 30 }, (_, i) => `S${i}`);
    const lists = [
      { id: 1, name: "a", symbols: ["KO", "AAPL"] },
      { id: 2, name: "b", symbols: ["AAPL", ...many] },
    ];
    const quoted = quotedSymbols(lists);
    expect(quoted.slice(0, 3)).toEqual(["KO", "AAPL", "S0"]);
    expect(quoted).toHaveLength(25);
  });
});

describe("rebasedSeries", () => {
  it("starts every fund at 0 and leaves out a fund with a single bar", () => {
    const series = rebasedSeries({
      SPY: [
        { t: "2026-01-02", c: 100 },
        { t: "2026-01-05", c: 110 },
      ],
      QQQ: [{ t: "2026-01-02", c: 50 }],
      IWM: [
        { t: "2026-01-02", c: 200 },
        { t: "2026-01-05", c: 150 },
      ],
    });
    expect(series.map((s) => s.name)).toEqual(["S&P 500 (SPY)", "Russell 2000 (IWM)"]);
    expect(series[0]?.points.map((p) => p.v)).toEqual([0, 0.10000000000000009]);
    expect(series[1]?.points.map((p) => p.v)).toEqual([0, -0.25]);
  });

  it("gives a bar list it has seen the same points, so a fund already drawn is not set again", () => {
    const spy = [
      { t: "2026-01-02", c: 100 },
      { t: "2026-01-05", c: 110 },
    ];
    const first = rebasedSeries({ SPY: spy });
    const next = rebasedSeries({ SPY: spy, QQQ: [...spy] });
    expect(next[0]!.points).toBe(first[0]!.points);
    expect(next[1]!.points).not.toBe(first[0]!.points);
    expect(next[1]!.points).toEqual(first[0]!.points);
  });
});
