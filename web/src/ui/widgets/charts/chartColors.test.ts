import { afterEach, describe, expect, it } from "vitest";
import { themeColor } from "./themeColor";
import { withOpacity } from "./withOpacity";

afterEach(() => document.documentElement.removeAttribute("style"));

describe("themeColor", () => {
  it("reads the root's token, and falls back to #888 when it has none", () => {
    document.documentElement.style.setProperty("--good", "#34d399");
    expect(themeColor("--good")).toBe("#34d399");
    expect(themeColor("--nothing")).toBe("#888");
  });
});

describe("withOpacity", () => {
  it.each([
    ["#34d399", "55", "#34d39955"],
    ["#888", "40", "#88888840"], // the themeColor fallback must still make a colour
    ["rgb(1, 2, 3)", "05", "rgb(1, 2, 3)"],
  ])("%s + %s → %s", (color, alpha, expected) => {
    expect(withOpacity(color, alpha)).toBe(expected);
  });
});
