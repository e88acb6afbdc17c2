import type { ReadinessGroup, ReadinessReport } from "../../client/types/Strategy";

const GROUPS: readonly { id: ReadinessGroup; heading: string }[] = [
  { id: "out_of_sample", heading: "Out-of-sample backtest" },
  { id: "paper", heading: "Practice track record" },
  { id: "operations", heading: "Operations" },
];

/** Where a strategy stands against the checks for real money, group by group. */
export function ReadinessPanel({ report }: { report: ReadinessReport }) {
  return (
    <div class="stack sm">
      <div class={report.ready ? "alert ok" : "alert warn"}>
        <b>{report.ready ? "READY" : "NOT READY for real money"}</b> · {report.passed}/{report.total} checks passed.{" "}
        {report.summary}
        {!report.ready && report.earliest_paper_completion && (
          <>
            {" "}
            Earliest date the practice period can complete: <b>{report.earliest_paper_completion}</b>.
          </>
        )}
      </div>
      {GROUPS.map((group) => (
        <div class="stack sm" key={group.id}>
          <h3>{group.heading}</h3>
          <ul class="checks">
            {report.checks
              .filter((check) => check.group === group.id)
              .map((check) => (
                <li class={check.passed ? "pitem ok" : "pitem bad"} key={check.id}>
                  <span class="pic2" aria-hidden="true">
                    {check.passed ? "✓" : "×"}
                  </span>
                  <div>
                    {check.title}
                    <span class="sr-only">{check.passed ? " (passed)" : " (failed)"}</span>
                    <div class="fine">{check.detail}</div>
                  </div>
                </li>
              ))}
          </ul>
        </div>
      ))}
    </div>
  );
}
