import { TickMarkType, type Time, type TickMarkFormatter, type UTCTimestamp } from "lightweight-charts";

/** The UTC date a chart time stands for: a date text, a business day or seconds since 1970. */
export function timeToDate(time: Time): Date {
  if (typeof time === "number") return new Date(time * 1000);
  if (typeof time === "string") {
    return new Date(Date.UTC(Number(time.slice(0, 4)), Number(time.slice(5, 7)) - 1, Number(time.slice(8, 10))));
  }
  return new Date(Date.UTC(time.year, time.month - 1, time.day));
}

const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * A day (YYYY-MM-DD) as the chart's time: seconds at its UTC midnight. The library reads a
 * date text afresh for every point of every series; a number it takes as it is, which makes
 * setting ten years of points several times cheaper. Any other text goes through unchanged,
 * for the library to refuse.
 */
export function dayTime(day: string): Time {
  const match = DAY.exec(day);
  if (!match) return day as Time;
  return (Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3])) / 1000) as UTCTimestamp;
}

const PARTS: Partial<Record<TickMarkType, Intl.DateTimeFormatOptions>> = {
  [TickMarkType.Year]: { year: "numeric" },
  [TickMarkType.Month]: { month: "short" },
  // A day's mark alone ("3") reads as a stray number on a long axis; it carries its month.
  [TickMarkType.DayOfMonth]: { month: "short", day: "numeric" },
};

/**
 * The time axis's labels for daily data: the year at a year's first mark, the month at a
 * month's, month and day otherwise, all in UTC (the dates are calendar days, not instants).
 * One formatter per kind of mark is made once and kept: the library's own formats every
 * label with a fresh one, which costs more than the drawing on a ten-year axis.
 */
export function tickMarkFormatter(locale: string): TickMarkFormatter {
  const formats = new Map<TickMarkType, Intl.DateTimeFormat>();
  return (time, type) => {
    const parts = PARTS[type];
    if (!parts) return null; // intraday marks: the library's own labels
    let format = formats.get(type);
    if (!format) {
      format = new Intl.DateTimeFormat(locale, { ...parts, timeZone: "UTC" });
      formats.set(type, format);
    }
    return format.format(timeToDate(time));
  };
}
