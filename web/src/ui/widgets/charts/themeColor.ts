/** The current value of a theme token on the document root, or "#888" when it has none. */
export function themeColor(token: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(token).trim();
  return value === "" ? "#888" : value;
}
