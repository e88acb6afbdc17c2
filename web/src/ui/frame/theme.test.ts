import { afterEach, describe, expect, it, vi } from "vitest";
import { savedTheme, storeTheme } from "./theme";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("saved theme", () => {
  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["LIGHT", "dark"],
    [null, "dark"],
  ])("%j reads as %s", (stored, theme) => {
    if (stored !== null) localStorage.setItem("corv_theme", stored);
    expect(savedTheme()).toBe(theme);
  });

  it("falls back to dark and forgets quietly when storage is unavailable", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(savedTheme()).toBe("dark");
    expect(() => storeTheme("light")).not.toThrow();
  });
});
