// Display formatters shared by every view. "n/a" stands for an absent value.
//
// Rounding: Number.prototype.toFixed rounds the number's exact binary value
// (so 1.005, stored as 1.00499999999999989…, gives "1.00") and sends an exact
// tie away from zero (0.125 gives "0.13", -0.125 gives "-0.13"). Every
// formatter rounds through it; the formatter tests pin the rule down.

export const NOT_AVAILABLE = "n/a";

function isAbsent(value: unknown): value is null | undefined {
  return value === null || value === undefined;
}

function fixed(value: number, digits: number): string {
  return value.toFixed(digits);
}

/** A fraction as a percentage: 0.1234 → "12.3%". */
export function formatPercent(value: number | null | undefined, digits = 1): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return NOT_AVAILABLE;
  return `${fixed(value * 100, digits)}%`;
}

/** A fraction as a percentage with its sign: 0 → "+0.0%", -0.0123 → "-1.2%". */
export function formatSignedPercent(value: number | null | undefined, digits = 1): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return NOT_AVAILABLE;
  return `${value >= 0 ? "+" : ""}${fixed(value * 100, digits)}%`;
}

/** A number with fixed decimals; a text (such as "—") is shown as it is. */
export function formatNumber(value: number | string | null | undefined, digits = 2): string {
  if (isAbsent(value)) return NOT_AVAILABLE;
  if (typeof value === "string") return value;
  if (!Number.isFinite(value)) return NOT_AVAILABLE;
  return fixed(value, digits);
}

/**
 * The locale for grouped figures: `candidate` (the user's own when absent), or "en-US" when it
 * groups no thousands. The plain C locale of a bare system reaches the page as POSIX English,
 * which writes "$ 99505".
 */
export function groupingLocale(candidate?: string): string | undefined {
  try {
    const parts = new Intl.NumberFormat(candidate).formatToParts(1234567);
    return parts.some((part) => part.type === "group") ? candidate : "en-US";
  } catch {
    return "en-US";
  }
}

/** The user's locale for money and quantities, grouping thousands in any case. */
export const FIGURE_LOCALE = groupingLocale();

const moneyFormats = new Map<number, Intl.NumberFormat>();

/** US dollars in the user's locale with fixed fraction digits. */
export function formatMoney(value: number | null | undefined, digits = 2): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return NOT_AVAILABLE;
  let format = moneyFormats.get(digits);
  if (!format) {
    format = new Intl.NumberFormat(FIGURE_LOCALE, {
      style: "currency",
      currency: "USD",
      minimumFractionDigits: digits,
      maximumFractionDigits: digits,
    });
    moneyFormats.set(digits, format);
  }
  // Intl would round the shortest decimal text of the number (1.005 → 1.01);
  // rounding first keeps money on the same rule as every other figure.
  const rounded = Number(value.toFixed(digits));
  return format.format(rounded === 0 ? 0 : rounded);
}

export type Trend = "up" | "down" | "";

/** The colour class of a signed figure: "up" above zero, "down" below, "" otherwise. */
export function trendClass(value: number | null | undefined): Trend {
  if (typeof value !== "number") return "";
  if (value > 0) return "up";
  if (value < 0) return "down";
  return "";
}

/** A count with its noun in agreement: 1 → "1 symbol", 3 → "3 symbols"; "n/a" for no number. */
export function formatCount(value: number | null | undefined, one: string, many = `${one}s`): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return NOT_AVAILABLE;
  return `${String(value)} ${value === 1 ? one : many}`;
}

/** A date-time text as a date in the user's local format; the text itself when it is not a date. */
export function formatDate(text: string | null | undefined): string {
  if (isAbsent(text)) return NOT_AVAILABLE;
  const at = new Date(text);
  return Number.isNaN(at.getTime()) ? text : at.toLocaleDateString();
}

/** A date-time text as the user's local date and time; the text itself when it is not a date. */
export function formatDateTime(text: string | null | undefined): string {
  if (isAbsent(text)) return NOT_AVAILABLE;
  const at = new Date(text);
  return Number.isNaN(at.getTime()) ? text : at.toLocaleString();
}
