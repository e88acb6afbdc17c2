import { describe, expect, it } from "vitest";
import { chartLocale } from "./chartLocale";

describe("chartLocale", () => {
  it.each([
    ["en-GB", "en-GB"],
    ["de-DE", "de-DE"],
    ["C", "en-US"],
    ["de_DE.UTF-8", "en-US"],
    ["", "en-US"],
    [undefined, "en-US"],
  ])("%s formats as %s", (language, expected) => {
    const locale = chartLocale(language ?? "");
    expect(locale).toBe(expected);
    expect(() => new Date(0).toLocaleDateString(locale)).not.toThrow();
  });
});
