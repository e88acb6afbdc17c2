export type Theme = "dark" | "light";

const KEY = "corv_theme";

/** The saved theme; dark unless storage says "light" (or cannot be read). */
export function savedTheme(): Theme {
  try {
    return window.localStorage.getItem(KEY) === "light" ? "light" : "dark";
  } catch {
    return "dark";
  }
}

/** The style sheet keys on data-theme of the root element. */
export function applyTheme(theme: Theme): void {
  document.documentElement.setAttribute("data-theme", theme);
}

/** Remembers the theme; without storage it simply isn't remembered. */
export function storeTheme(theme: Theme): void {
  try {
    window.localStorage.setItem(KEY, theme);
  } catch {
    // Storage switched off or full: the theme lasts for this page only.
  }
}
