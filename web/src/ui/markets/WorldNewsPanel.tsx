import { useState } from "preact/hooks";
import { getWorldNews } from "../../client/news";
import type { NewsStory, WorldNews } from "../../client/types/News";
import { TabStrip, tabPanelProps } from "../widgets/TabStrip";
import { useLoad } from "../widgets/useLoad";
import { EXTERNAL_LINK, safeWebLink } from "./externalLink";
import { NewsPicture } from "./NewsPicture";
import { relativeAge, toneClass, toneWord } from "./tone";
import { FailedLoad } from "../widgets/LoadFailed";

const FIRST_REGIONS: Record<string, string> = { all: "World" };

/** The caption over the stories: counts, overall tone and the outlets that did not answer. */
export function worldCaption(answer: WorldNews): string {
  const sources = answer.sources ?? [];
  const outlets = sources.filter((s) => s.ok && s.items > 0).length;
  const down = sources.filter((s) => !s.ok).map((s) => s.name);
  const text = `${answer.summary.count} stories from ${outlets} outlets · overall tone ${toneWord(answer.summary.mean_score)}`;
  return down.length > 0 ? `${text} · unavailable now: ${down.join(", ")}` : text;
}

/** A story card; a link only for a web address, always opened without opener or referrer. */
function StoryCard({ story, hero }: { story: NewsStory; hero: boolean }) {
  const href = safeWebLink(story.link);
  const age = relativeAge(story.published);
  const body = hero ? (
    <>
      <NewsPicture image={story.image} />
      <div class="body">
        <span class="src">
          {story.source} · {age}
        </span>
        <h2 class="t">{story.title}</h2>
        <p class="muted">{story.summary}</p>
        <span class={`dot ${toneClass(story.score)}`} aria-hidden="true" />
      </div>
    </>
  ) : (
    <>
      <NewsPicture image={story.image} />
      <div class="body">
        <span class="src">
          <span class={`dot ${toneClass(story.score)}`} aria-hidden="true" /> {story.source} · {age}
        </span>
        <span class="t">{story.title}</span>
      </div>
    </>
  );
  const cls = hero ? "hero-news card ncard" : "ncard";
  return href ? (
    <a class={cls} href={href} {...EXTERNAL_LINK}>
      {body}
    </a>
  ) : (
    <div class={cls}>{body}</div>
  );
}

/** The world front page, by region and search text. */
export function WorldNewsPanel() {
  const [region, setRegion] = useState("all");
  const [field, setField] = useState("");
  const [search, setSearch] = useState("");
  // The load drops an answer that a newer region or search has replaced, and keeps the last
  // answer on screen while the next one runs.
  const load = useLoad(() => getWorldNews(region, search), [region, search], { keep: true });
  const answer = load.data;
  const regions = answer?.regions ?? FIRST_REGIONS;
  const [first, ...rest] = answer?.items ?? [];
  // A new load clears the last one's failure; its answer stays on screen meanwhile.
  const failed = load.error !== undefined && !load.loading;

  return (
    <div class="stack">
      <div class="row between wrap">
        <TabStrip
          tabs={Object.entries(regions).map(([code, label]) => ({ id: code, text: label }))}
          selected={region}
          onSelect={setRegion}
          label="Region"
          idPrefix="world-region"
          look="seg"
        />
        <form
          class="row"
          role="search"
          onSubmit={(e) => {
            e.preventDefault();
            setSearch(field.trim());
          }}
        >
          <input
            type="search"
            placeholder="Search headlines (e.g. oil, Nvidia, rates)"
            aria-label="Search headlines"
            maxLength={80}
            style={{ minWidth: "240px" }}
            value={field}
            onInput={(e) => setField(e.currentTarget.value)}
          />
          <button type="submit" class="btn sm">
            Search
          </button>
        </form>
      </div>
      <div class="stack" {...tabPanelProps("world-region", region)}>
        {!load.loading && <FailedLoad load={load} />}
      {load.loading && !answer && <div class="skel" style={{ height: "260px" }} aria-hidden="true" />}
      {answer && (
        <>
          <p class="fine">{worldCaption(answer)}</p>
          {first && <StoryCard story={first} hero />}
          {rest.length > 0 && (
            <div class="newsgrid">
              {rest.map((story, i) => (
                <StoryCard key={`${i}-${story.link}`} story={story} hero={false} />
              ))}
            </div>
          )}
          {!first && !failed && <div class="card empty">No stories match. Try another region or search.</div>}
          <p class="fine">{answer.note}</p>
        </>
      )}
      </div>
    </div>
  );
}
