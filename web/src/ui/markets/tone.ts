// How a tone score reads, and how old a headline is.

const TONE_BOUND = 0.15;

/** Style class of a tone dot: "up" above +0.15, "down" below −0.15, otherwise neutral. */
export function toneClass(score: number | null | undefined): "up" | "down" | "" {
  if (typeof score !== "number" || !Number.isFinite(score)) return "";
  if (score > TONE_BOUND) return "up";
  if (score < -TONE_BOUND) return "down";
  return "";
}

/** The word for a tone score, on the same bounds as `toneClass`. */
export function toneWord(score: number | null | undefined): string {
  const cls = toneClass(score);
  return cls === "up" ? "leans positive" : cls === "down" ? "leans negative" : "mixed";
}

/** Whole minutes from a date-time to `now`, halves up; undefined for a missing or unreadable one. */
function minutesSince(published: string | null | undefined, now: number): number | undefined {
  if (!published) return undefined;
  const at = Date.parse(published);
  if (Number.isNaN(at)) return undefined;
  return Math.floor((now - at) / 60000 + 0.5);
}

function hoursOrDays(m: number): string {
  if (m < 1440) return `${Math.floor(m / 60 + 0.5)} h ago`;
  return `${Math.floor(m / 1440 + 0.5)} d ago`;
}

/** Age of a story: "" without a date, "just now" under a minute (or in the future). */
export function relativeAge(published: string | null | undefined, now = Date.now()): string {
  const m = minutesSince(published, now);
  if (m === undefined) return "";
  if (m < 1) return "just now";
  if (m < 60) return `${m} min ago`;
  return hoursOrDays(m);
}

/** Age of an intel item: "time unknown" without a date, never less than "1 min ago". */
export function intelAge(published: string | null | undefined, now = Date.now()): string {
  const m = minutesSince(published, now);
  if (m === undefined) return "time unknown";
  if (m < 60) return `${Math.max(1, m)} min ago`;
  return hoursOrDays(m);
}
