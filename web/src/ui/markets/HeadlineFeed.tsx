import { getHeadlines } from "../../client/news";
import type { HeadlineScope } from "../../client/types/News";
import { useFrame } from "../frame/useFrame";
import { useLoad } from "../widgets/useLoad";
import { toneClass, toneWord } from "./tone";
import { FailedLoad } from "../widgets/LoadFailed";

/** "+0.20" or "-0.20". */
function signedMean(mean: number | null | undefined): string {
  const value = typeof mean === "number" && Number.isFinite(mean) ? mean : 0;
  return `${value >= 0 ? "+" : ""}${value.toFixed(2)}`;
}

/** A plain list of headlines about the market or about the user's watchlist stocks. */
export function HeadlineFeed({ scope }: { scope: HeadlineScope }) {
  const { open } = useFrame();
  const load = useLoad(() => getHeadlines(scope), [scope]);
  const answer = load.data;
  const items = answer?.items ?? [];
  const failed = load.error !== undefined;

  return (
    <div class="stack">
      <FailedLoad load={load} />
      {answer && answer.summary.count > 0 && (
        <div class="alert info">
          {answer.summary.count} headlines. Overall tone {toneWord(answer.summary.mean_score)} ({signedMean(answer.summary.mean_score)}).{" "}
          {answer.note}
        </div>
      )}
      {answer && items.length === 0 && !failed && (
        <div class="card empty">
          {scope === "mine" ? "Add stocks to a watchlist and their headlines show up here." : "No headlines right now."}
        </div>
      )}
      {items.length > 0 && (
        <div class="card">
          <ul class="news">
            {items.map((h, i) => (
              <li key={`${i}-${h.title}`} class="row">
                <span class={`dot ${toneClass(h.score)}`} aria-hidden="true" />
                <div class="grow">
                  <div>{h.title}</div>
                  <div class="src">
                    {h.source}
                    {h.published ? ` · ${h.published.slice(0, 22)}` : ""}
                  </div>
                </div>
                {h.symbol !== "MARKET" && (
                  <button type="button" class="btn sm" onClick={() => open(h.symbol)} aria-label={`Open ${h.symbol}`}>
                    {h.symbol}
                  </button>
                )}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
