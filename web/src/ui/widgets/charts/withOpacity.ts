/**
 * A translucent variant of a hex colour: two hex digits of opacity appended
 * ("55", "40", "05"). A three-digit colour (the "#888" fallback of themeColor)
 * is widened first, since "#88855" would be no colour at all; any other form
 * is returned unchanged, opaque.
 */
export function withOpacity(color: string, alpha: string): string {
  if (/^#[0-9a-f]{6}$/i.test(color)) return color + alpha;
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(color);
  if (short) return `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}${alpha}`;
  return color;
}
