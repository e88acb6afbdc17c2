const RADIUS = 44;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

/** The protection score as a ring: green from 80, amber from 55, red below. */
export function ProtectionScoreRing({ score }: { score: number }) {
  const colour = score >= 80 ? "var(--good)" : score >= 55 ? "var(--warn)" : "var(--bad)";
  const share = Math.min(Math.max(score, 0), 100) / 100;
  return (
    <svg class="ring" viewBox="0 0 110 110" role="img" aria-label={`Protection score ${score} out of 100`}>
      <circle cx="55" cy="55" r={RADIUS} fill="none" stroke="var(--raised)" stroke-width="10" />
      <circle
        cx="55"
        cy="55"
        r={RADIUS}
        fill="none"
        stroke={colour}
        stroke-width="10"
        stroke-linecap="round"
        stroke-dasharray={`${share * CIRCUMFERENCE} ${CIRCUMFERENCE}`}
        transform="rotate(-90 55 55)"
        data-arc=""
      />
      <text x="55" y="60" text-anchor="middle" font-size="26" font-weight="700" fill="var(--text)">
        {score}
      </text>
    </svg>
  );
}
