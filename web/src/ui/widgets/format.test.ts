import { describe, expect, it } from "vitest";
import { formatCount, formatMoney, formatNumber, formatPercent, formatSignedPercent, groupingLocale, trendClass } from "./format";

describe("formatPercent", () => {
  it.each([
    [0.05, undefined, "5.0%"],
    [0.1234, undefined, "12.3%"],
    [0.1234, 2, "12.34%"],
    [-0.5, 0, "-50%"],
    [0, undefined, "0.0%"],
    [1, 1, "100.0%"],
    [null, undefined, "n/a"],
    [undefined, undefined, "n/a"],
    [Number.NaN, undefined, "n/a"],
  ])("%s with %s digits → %s", (value, digits, expected) => {
    expect(formatPercent(value, digits)).toBe(expected);
  });
});

describe("formatSignedPercent", () => {
  it.each([
    [0, undefined, "+0.0%"],
    [-0.0123, 2, "-1.23%"],
    [0.0123, 2, "+1.23%"],
    [0.25, 0, "+25%"],
    [-1, undefined, "-100.0%"],
    [null, undefined, "n/a"],
    [undefined, 2, "n/a"],
  ])("%s with %s digits → %s", (value, digits, expected) => {
    expect(formatSignedPercent(value, digits)).toBe(expected);
  });
});

describe("formatNumber", () => {
  it.each([
    [1234.5, undefined, "1234.50"],
    [3, 0, "3"],
    [-2.5, 1, "-2.5"],
    ["—", undefined, "—"],
    ["", undefined, ""],
    [null, undefined, "n/a"],
    [undefined, undefined, "n/a"],
  ])("%s with %s digits → %s", (value, digits, expected) => {
    expect(formatNumber(value, digits)).toBe(expected);
  });
});

// The rule: nearest value with that many decimals, judged on the number's exact
// binary value; only an exact tie rounds away from zero.
describe("rounding", () => {
  it.each([
    [1.005, 2, "1.00"], // stored just below 1.005
    [1.015, 2, "1.01"], // stored just below 1.015
    [1.025, 2, "1.02"], // stored just below
    [1.045, 2, "1.04"], // stored just below
    [0.125, 2, "0.13"], // exact tie, away from zero
    [-0.125, 2, "-0.13"], // exact tie, away from zero
    [2.5, 0, "3"],
    [-2.5, 0, "-3"],
    [0.5, 0, "1"],
    [1.0000000000000002, 2, "1.00"],
    [999.995, 2, "1000.00"], // stored just above
    [0.045, 2, "0.04"], // stored just below
  ])("formatNumber(%s, %s) → %s", (value, digits, expected) => {
    expect(formatNumber(value, digits)).toBe(expected);
  });

  // Intl rounds the shortest decimal text ("1.005") instead, which gives 1.01.
  it.each([
    [1.005, /1\.00\b/],
    [0.125, /0\.13\b/],
    [1.015, /1\.01\b/],
    [-0.001, /^[^-−(]*0\.00/],
  ])("formatMoney(%s) follows the same rule", (value, expected) => {
    expect(formatMoney(value)).toMatch(expected);
  });
});

describe("formatMoney", () => {
  it("writes US dollars with fixed fraction digits", () => {
    const money = formatMoney(1234.5);
    expect(money).toContain("$");
    expect(money).toMatch(/1.?234\.50/);
    expect(formatMoney(1234.5, 0)).toMatch(/1.?235(?!\.)/);
    expect(formatMoney(-3.2)).toMatch(/-.*3\.20|\(.*3\.20\)/);
  });

  it("shows n/a for a missing value rather than $NaN", () => {
    expect(formatMoney(null)).toBe("n/a");
    expect(formatMoney(Number.NaN)).toBe("n/a");
  });
});

describe("trendClass", () => {
  it.each([
    [0.01, "up"],
    [-0.01, "down"],
    [0, ""],
    [-0, ""],
    [null, ""],
    [undefined, ""],
    [Number.NaN, ""],
  ])("%s → %j", (value, expected) => {
    expect(trendClass(value)).toBe(expected);
  });
});

describe("formatCount", () => {
  it.each([
    [1, "symbol", undefined, "1 symbol"],
    [0, "symbol", undefined, "0 symbols"],
    [25, "symbol", undefined, "25 symbols"],
    [2, "watchlist", undefined, "2 watchlists"],
    [1.5, "share", undefined, "1.5 shares"],
    [3, "broker connection", undefined, "3 broker connections"],
    [2, "child", "children", "2 children"],
    [undefined, "symbol", undefined, "n/a"],
    [Number.NaN, "symbol", undefined, "n/a"],
  ])("%s %s", (value, one, many, expected) => {
    expect(formatCount(value, one, many)).toBe(expected);
  });
});

describe("groupingLocale", () => {
  it.each([
    ["the POSIX locale of a plain C system", "en-US-u-va-posix", "en-US"],
    ["a locale that groups its own way", "de-DE", "de-DE"],
    ["US English", "en-US", "en-US"],
    ["a tag Intl refuses", "c", "en-US"],
  ])("%s: %s gives %s", (_name, candidate, locale) => {
    expect(groupingLocale(candidate)).toBe(locale);
    expect(new Intl.NumberFormat(groupingLocale(candidate)).formatToParts(99505).some((p) => p.type === "group")).toBe(true);
  });
});
