import type { EdgeVerdict } from "../../client/types/Backtest";

const LABELS: Record<string, string> = {
  evidence: "Statistical evidence of an edge on this sample",
  weak: "Weak evidence",
  none: "No evidence of an edge",
};

/** The service's verdict on whether a result shows a statistical edge. */
export function EdgeVerdictPanel({ verdict }: { verdict: EdgeVerdict }) {
  const label = Object.hasOwn(LABELS, verdict.level) ? LABELS[verdict.level] : undefined;
  return (
    <div class={`verdict ${verdict.level}`}>
      {label && <b>{label}</b>}
      <p>{verdict.summary}</p>
      {verdict.reasons.length > 0 && (
        <ul>
          {verdict.reasons.map((reason, i) => (
            <li key={i}>{reason}</li>
          ))}
        </ul>
      )}
    </div>
  );
}
