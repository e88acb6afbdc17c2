import { useState } from "preact/hooks";
import { getIntel, getNewsSignal } from "../../client/news";
import type { IntelItem, IntelReport, NewsSignal } from "../../client/types/Intel";
import { useFrame } from "../frame/useFrame";
import { formatNumber, formatPercent } from "../widgets/format";
import { StatTile } from "../widgets/StatTile";
import { TabStrip, tabPanelProps, type TabItem } from "../widgets/TabStrip";
import { useAction } from "../widgets/useAction";
import { EXTERNAL_LINK, safeWebLink } from "./externalLink";
import { NewsPanel } from "./NewsPanel";
import { intelAge } from "./tone";
import { ScrollTable } from "../widgets/ScrollTable";

export const intelSourceNames: Record<string, string> = {
  google_news: "Google News",
  yahoo_finance: "Yahoo Finance",
  x: "X",
};

const spaced = (id: string) => id.replaceAll("_", " ");

/** The news-check tile's under-line. */
export function signalLine(signal: NewsSignal | undefined): string {
  if (!signal) return "";
  if (signal.reason) return spaced(signal.reason.replace(/^news:/, ""));
  return `${signal.event_risk_mentions} event-risk mentions`;
}

function toneCls(sentiment: string): string {
  return sentiment === "positive" ? "up" : sentiment === "negative" ? "down" : "muted";
}

function ItemRow({ item }: { item: IntelItem }) {
  const href = item.url ? safeWebLink(item.url) : undefined;
  return (
    <tr>
      <td>
        {href ? (
          <a class="link" href={href} {...EXTERNAL_LINK}>
            {item.title}
          </a>
        ) : (
          item.title
        )}
        {item.verified === false && (
          <>
            {" "}
            <span class="chip warnc">unverified</span>
          </>
        )}
      </td>
      <td class="muted">{item.source}</td>
      <td>{spaced(item.event)}</td>
      <td class={toneCls(item.sentiment)}>{item.sentiment}</td>
      <td class="num">{formatPercent(item.relevance, 0)}</td>
      <td class="num">{formatPercent(item.reliability, 0)}</td>
      <td class="muted">{intelAge(item.published)}</td>
    </tr>
  );
}

function Results({ report, signal }: { report: IntelReport; signal: NewsSignal | undefined }) {
  const s = report.sentiment;
  const label = s.label;
  const sources = Object.entries(report.sources ?? {});
  return (
    <>
      <div class="kpis">
        <StatTile
          label="Weighted tone"
          value={s.weighted_score === null || s.weighted_score === undefined ? "n/a" : formatNumber(s.weighted_score, 2)}
          cls={label === "positive" ? "up" : label === "negative" ? "down" : undefined}
          sub={label}
        />
        <StatTile
          label="Items"
          value={String(report.items.length)}
          sub={`${report.counts.news} news · ${report.counts.social} social`}
        />
        <StatTile label="Positive / negative" value={`${s.positive} / ${s.negative}`} sub={`${s.neutral} neutral`} />
        <StatTile
          label="Bot's news check"
          value={!signal ? "n/a" : signal.blocks_buys ? "Blocking buys" : "Not blocking"}
          cls={signal?.blocks_buys ? "down" : undefined}
          sub={signalLine(signal)}
        />
      </div>
      <div class="card tight row wrap">
        <h3 style={{ margin: 0 }}>Sources</h3>
        {sources.map(([id, state]) => {
          const name = intelSourceNames[id] ?? id;
          return state.ok ? (
            <span key={id} class="chip ok">
              {name}: {state.items} items
            </span>
          ) : (
            <span key={id} class="chip live">
              {name}: failed ({state.error ?? ""})
            </span>
          );
        })}
        {!Object.hasOwn(report.sources ?? {}, "x") && (
          <span class="chip">X: not configured (needs an X API bearer token, set by an administrator)</span>
        )}
        <h3 style={{ margin: 0, marginLeft: "12px" }}>Events</h3>
        {Object.entries(report.by_event ?? {}).map(([id, count]) => (
          <span key={id} class="chip">
            {spaced(id)} {count}
          </span>
        ))}
      </div>
      <div class="card">
        {report.items.length === 0 ? (
          <p class="empty">Nothing in the last 72 hours.</p>
        ) : (
          <div class="scroll" tabIndex={0} role="region" aria-label={`Items about ${report.ticker}`}>
            <ScrollTable label={`Items about ${report.ticker}`} tableClass="dense">
              <thead>
                <tr>
                  <th scope="col">Headline</th>
                  <th scope="col">Source</th>
                  <th scope="col">Event</th>
                  <th scope="col">Tone</th>
                  <th scope="col" class="num">Relevance</th>
                  <th scope="col" class="num">Reliability</th>
                  <th scope="col">When</th>
                </tr>
              </thead>
              <tbody>
                {report.items.map((item, i) => (
                  <ItemRow key={`${i}-${item.title}`} item={item} />
                ))}
              </tbody>
            </ScrollTable>
          </div>
        )}
      </div>
      <p class="fine">
        {report.note} {s.caveat}
      </p>
    </>
  );
}

const VIEW_TABS: readonly TabItem<"symbol" | "feeds">[] = [
  { id: "symbol", text: "By stock" },
  { id: "feeds", text: "Headlines and world markets" },
];

/** Intelligence about one ticker with the bot's news check, and the news panel. */
export function IntelView() {
  const { open } = useFrame();
  const [tab, setTab] = useState<"symbol" | "feeds">("symbol");
  const [field, setField] = useState("");
  const [report, setReport] = useState<IntelReport | undefined>(undefined);
  const [signal, setSignal] = useState<NewsSignal | undefined>(undefined);
  const action = useAction();

  const collect = (e: Event) => {
    e.preventDefault();
    const ticker = field.trim().toUpperCase();
    if (!ticker) return;
    void action.run(async () => {
      let answer: IntelReport;
      try {
        answer = await getIntel(ticker);
      } catch (error) {
        setReport(undefined);
        setSignal(undefined);
        throw error;
      }
      setReport(answer);
      setSignal(undefined);
      try {
        setSignal(await getNewsSignal(ticker));
      } catch {
        // The tile reads n/a.
      }
    });
  };

  return (
    <div class="stack">
      <TabStrip tabs={VIEW_TABS} selected={tab} onSelect={setTab} label="News view" idPrefix="intel" />
      <div class="stack" {...tabPanelProps("intel", tab)}>
      {tab === "feeds" ? (
        <NewsPanel />
      ) : (
        <>
          <div class="alert info">
            Headlines are classified by rules: event type, tone, relevance to the ticker, and a fixed reliability weight per
            source. Duplicates are merged and stale or mis-dated items dropped. <b>News never triggers a trade by itself</b>: the
            only thing it can do is stop the bot from buying into clearly bad news.
          </div>
          <form class="row wrap" onSubmit={collect}>
            <input
              type="text"
              placeholder="Stock ticker, e.g. NVDA"
              aria-label="Ticker"
              maxLength={8}
              style={{ maxWidth: "240px" }}
              value={field}
              onInput={(e) => setField(e.currentTarget.value)}
            />
            <button type="submit" class="btn primary" disabled={action.busy}>
              {action.busy ? "Collecting..." : "Collect intelligence"}
            </button>
            {report && (
              <button type="button" class="btn" onClick={() => open(report.ticker)}>
                Open {report.ticker} in the engine
              </button>
            )}
          </form>
          {action.message?.kind === "err" && (
            <div class="alert err" role="alert">
              {action.message.text}
            </div>
          )}
          {report && <Results report={report} signal={signal} />}
        </>
      )}
      </div>
    </div>
  );
}
