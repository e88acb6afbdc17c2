/**
 * The locale the chart library formats dates and prices with. It reads the browser's
 * language, which a process started under the POSIX locale reports as "C": not a language
 * tag, and every date label would throw. Anything that is not a valid tag falls back to
 * US English.
 */
export function chartLocale(language: string | undefined = globalThis.navigator?.language): string {
  try {
    const [canonical] = Intl.getCanonicalLocales(language || []);
    if (canonical !== undefined && Intl.DateTimeFormat.supportedLocalesOf(canonical).length > 0) return canonical;
  } catch {
    // An invalid tag: the fallback below.
  }
  return "en-US";
}
