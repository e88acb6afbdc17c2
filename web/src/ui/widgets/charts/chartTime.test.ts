import { TickMarkType, type Time, type UTCTimestamp } from "lightweight-charts";
import { describe, expect, it } from "vitest";
import { dayTime, tickMarkFormatter } from "./chartTime";

describe("tickMarkFormatter", () => {
  const label = tickMarkFormatter("en-US");

  // Each kind of time the library may hand over, near a year's edge where a local-time
  // reading would land on the wrong year, day or month.
  it.each<[string, Time, TickMarkType, string]>([
    ["a year's first day", "2017-01-03", TickMarkType.Year, "2017"],
    ["a month's first day", "2019-07-01", TickMarkType.Month, "Jul"],
    ["a day inside a month", "2019-03-03", TickMarkType.DayOfMonth, "Mar 3"],
    ["a business day", { year: 2020, month: 1, day: 2 }, TickMarkType.Year, "2020"],
    ["a UTC timestamp at midnight", (Date.UTC(2021, 0, 1) / 1000) as UTCTimestamp, TickMarkType.Year, "2021"],
    ["the last day of a year", "2016-12-31", TickMarkType.DayOfMonth, "Dec 31"],
  ])("labels %s", (_, time, type, expected) => {
    expect(label(time, type, "en-US")).toBe(expected);
  });

  it("leaves intraday marks to the library and follows the locale", () => {
    expect(label("2020-01-02", TickMarkType.Time, "en-US")).toBeNull();
    expect(tickMarkFormatter("de-DE")("2019-03-03", TickMarkType.DayOfMonth, "de-DE")).toBe("3. März");
  });
});

describe("dayTime", () => {
  it.each<[string, unknown]>([
    ["2024-02-29", Date.UTC(2024, 1, 29) / 1000],
    ["1999-12-31", Date.UTC(1999, 11, 31) / 1000],
    // Not a day: handed on as it is, for the library to refuse.
    ["2024-2-9", "2024-2-9"],
    ["", ""],
  ])("%s", (text, expected) => {
    expect(dayTime(text)).toBe(expected);
  });
});
