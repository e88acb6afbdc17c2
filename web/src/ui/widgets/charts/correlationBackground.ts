/**
 * The background of a correlation cell: the gain colour for a value ≥ 0, the
 * loss colour below, mixed into the panel colour at |value| × 70 % (whole
 * percent, halves up). Tokens rather than values, so a theme switch shows at once.
 */
export function correlationBackground(value: number): string {
  if (!Number.isFinite(value)) return "var(--panel2)";
  const share = Math.round(Math.min(1, Math.abs(value)) * 70);
  const tone = value >= 0 ? "var(--good)" : "var(--bad)";
  return `color-mix(in srgb, ${tone} ${share}%, var(--panel2))`;
}
