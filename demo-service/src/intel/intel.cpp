/*
 * Builds the per-ticker intelligence report and the news check that can hold back the bot's buys.
 * collect gathers three sources: wire stories about the symbol, market-wide stories (weighted
 * higher for funds), and forum posts generated from the seed, the ticker and recent daily bars. It
 * also records each source's outcome in a health map shared by concurrent calls under a mutex.
 * assemble_report filters by date, merges duplicate titles, orders items newest first and computes
 * counts and a relevance × reliability weighted tone. news_check reads only the verified, on-topic
 * items of that report; signal runs report and then news_check, passing lookup errors through.
 */
#include "intel/intel.hpp"

#include "common/clock.hpp"
#include "common/query_refusal.hpp"
#include "news/tone.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>

namespace selmora::demo::intel {
namespace {

using namespace std::chrono_literals;

// These fixed reliabilities are weights in the tone mean. A wire story at relevance 1.0 weighs
// 0.9, while a forum post at relevance 0.7 weighs only 0.21.
constexpr double wire_reliability = 0.9, markets_reliability = 0.85, forum_reliability = 0.3;
// Market-wide stories get relevance 0.35 for a stock, so they never pass news_check's filter. For
// a fund they get 0.9, so they do.
constexpr double about_the_stock = 0.5; // relevance from which an item is about the ticker itself
// Items dated up to five minutes after now are still kept, so small clock differences between
// sources do not drop them.
constexpr auto allowed_clock_skew = 5min;
constexpr std::size_t intel_sessions = 4; // enough closed sessions to cover 72 hours

// Each tag keys a different kind of draw for the same seed and ticker. Only the first value is
// fixed; the other two follow it, so outage, post count and post content draw from separate keys.
enum : std::uint64_t { tag_forum_outage = 0x494e54, tag_forum_count, tag_forum_post };

// ASCII-only lowercasing: setting bit 0x20 maps 'A'…'Z' onto 'a'…'z'. Every other byte, including
// UTF-8 sequences, passes through unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch | 0x20);
    return out;
}

// Matches substrings, not whole words, so a stem such as "rall" catches "rally" and "rallied".
// Callers lowercase the text first.
bool has_any(const std::string& text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

// Shared by legal_trouble and event_risk_terms, so both checks stay in step.
constexpr std::array<std::string_view, 6> legal_terms = {"probe", "investigation", "lawsuit",
                                                         "fraud", "bankruptcy",    "halt"};
constexpr std::array<std::string_view, 3> other_risk_terms = {"recall", "guidance cut", "downgrade"};

bool legal_trouble(std::string_view title) {
    const std::string text = lower(title);
    return std::any_of(legal_terms.begin(), legal_terms.end(),
                       [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

// Keeps only letters and digits, lowercased, and drops everything else. "Acme Beats Estimates!"
// and "acme beats estimates" both give "acmebeatsestimates" and are treated as duplicates.
std::string dedupe_key(std::string_view title) {
    std::string out;
    for (char ch : title) {
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
            out += ch;
        else if (ch >= 'A' && ch <= 'Z')
            out += static_cast<char>(ch | 0x20);
    }
    return out;
}

// The event and tone are read from the title before it is moved into the item. Reordering these
// steps would classify an empty string.
IntelItem classified(std::string title, std::string url, bool verified, std::string source, std::string kind,
                     double relevance, double reliability, std::optional<TimePoint> at) {
    IntelItem item;
    item.event = classify_event(title);
    item.score = news::tone_of(title).score;
    item.sentiment = std::string(news::tone_label(item.score));
    item.title = std::move(title);
    item.url = std::move(url);
    item.verified = verified;
    item.source = std::move(source);
    item.kind = std::move(kind);
    item.relevance = relevance;
    item.reliability = reliability;
    item.published_at = at;
    // The formatted date exists only alongside published_at; to_json checks the optional before
    // writing "published".
    if (at)
        item.published = format_iso_datetime(*at);
    return item;
}

// Adding 0.0 turns a negative zero into positive zero. For example, round_to(-0.0004, 1000) rounds
// -0.4 to -0.0 and reports 0 rather than -0.
double round_to(double value, double scale) {
    return std::round(value * scale) / scale + 0.0;
}

// Prints the magnitude only, because the caller's text already says "up" or "down". For example,
// -0.0234 gives "2.3%".
std::string pct(double fraction) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", std::abs(fraction) * 100);
    return buffer;
}

// Decides only whether an unknown ticker is echoed back in the error: up to 12 upper-case letters,
// digits, '.' or '-'.
bool well_formed_ticker(std::string_view t) {
    return !t.empty() && t.size() <= 12 && std::all_of(t.begin(), t.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-';
    });
}

} // namespace

// published_at itself is not serialized. "published" appears only for dated items.
void to_json(nlohmann::json& j, const IntelItem& item) {
    j = nlohmann::json{{"title", item.title},         {"url", item.url},
                       {"verified", item.verified},   {"source", item.source},
                       {"kind", item.kind},           {"event", item.event},
                       {"sentiment", item.sentiment}, {"score", item.score},
                       {"relevance", item.relevance}, {"reliability", item.reliability}};
    if (item.published_at)
        j["published"] = item.published;
}

// "reason" is omitted when no rule fired, which is exactly when blocks_buys is false.
void to_json(nlohmann::json& j, const NewsSignal& signal) {
    j = nlohmann::json{{"ticker", signal.ticker},
                       {"blocks_buys", signal.blocks_buys},
                       {"event_risk_mentions", signal.event_risk_mentions}};
    if (signal.reason)
        j["reason"] = *signal.reason;
}

// ordered_json keeps insertion order, so the keys come out in the order set here and the sources
// in the order they were asked. The items go through the IntelItem to_json.
nlohmann::ordered_json to_document(const IntelReport& r) {
    nlohmann::ordered_json sources = nlohmann::ordered_json::object();
    for (const auto& s : r.sources)
        sources[s.id] = {{"ok", s.ok}, {"items", s.items}, {"error", s.error}};
    nlohmann::ordered_json by_event = nlohmann::ordered_json::object();
    for (const auto& [event, count] : r.by_event)
        by_event[event] = count;
    nlohmann::ordered_json out;
    out["ticker"] = r.ticker;
    out["name"] = r.name;
    out["as_of"] = r.as_of;
    out["sentiment"] = {
        {"weighted_score", r.weighted_score ? nlohmann::ordered_json(*r.weighted_score) : nullptr},
        {"label", r.label},
        {"positive", r.positive},
        {"negative", r.negative},
        {"neutral", r.neutral},
        {"caveat", "Tone is read from headline words by a fixed word list. It cannot tell irony or context, "
                   "nor whether the news is already in the price."}};
    out["counts"] = {{"news", r.news}, {"social", r.social}};
    out["items"] = nlohmann::json(r.items);
    out["sources"] = std::move(sources);
    out["by_event"] = std::move(by_event);
    out["note"] = r.note;
    return out;
}

// The first matching rule wins, so rule order decides. "Acme cuts guidance after weak quarterly
// results" is "guidance", not "earnings", and "Analyst downgrade after recall" is
// "analyst_rating".
std::string classify_event(std::string_view title) {
    const std::string t = lower(title);
    if (has_any(t, {"guidance"}))
        return "guidance";
    if (has_any(t, {"results", "earnings", "quarterly"}))
        return "earnings";
    if (has_any(t, {"upgrade", "downgrade", "price target", "analyst"}))
        return "analyst_rating";
    if (has_any(t, {"probe", "investigation", "lawsuit", "regulator", "fraud", "bankruptcy", "halt"}))
        return "legal_regulatory";
    if (has_any(t, {"recall"}))
        return "product_recall";
    if (has_any(t, {"contract"}))
        return "contract";
    if (has_any(t, {"52-week high", "record high", "all-time high"}))
        return "new_high";
    if (has_any(t, {"52-week low"}))
        return "new_low";
    if (has_any(t, {"s&p 500", "wall street", "stocks close", "stocks end", "nasdaq"}))
        return "market";
    if (has_any(t, {"jump", "surge", "soar", "rall", "rise", "climb", "slide", "tumble", "sink", "fall",
                    "plunge", "closes", "changed", "ripping", "hammered", "dip"}))
        return "price_move";
    return "general";
}

// Each of the nine terms adds at most one however often it appears. "Fraud probe widens as lawsuit
// is filed" counts 3.
int event_risk_terms(std::string_view title) {
    const std::string t = lower(title);
    int count = 0;
    for (std::string_view w : legal_terms)
        count += t.find(w) != std::string::npos;
    for (std::string_view w : other_risk_terms)
        count += t.find(w) != std::string::npos;
    return count;
}

// Takes the source results by value and moves their items out, so the caller's vector is consumed.
IntelReport assemble_report(std::string ticker, std::string name, TimePoint now,
                            std::vector<SourceResult> sources) {
    IntelReport report;
    report.ticker = std::move(ticker);
    report.name = std::move(name);
    report.as_of = format_iso_datetime(now);
    std::vector<IntelItem> all;
    int dropped = 0;
    for (SourceResult& source : sources) {
        // The per-source count covers items that survive the date filter but not yet the dedupe. A
        // failed source's items are never read.
        IntelReport::SourceState state{source.id, source.ok, 0, source.ok ? "" : source.error};
        if (source.ok) {
            for (IntelItem& item : source.items) {
                // Undated items always pass. With now at 12:00, an item dated 12:04 is kept and
                // one at 12:06 is dropped. An item exactly 72 hours old is dropped too, because
                // the lower bound is exclusive.
                if (item.published_at && (*item.published_at > now + allowed_clock_skew ||
                                          *item.published_at <= now - intel_window)) {
                    ++dropped;
                    continue;
                }
                ++state.items;
                all.push_back(std::move(item));
            }
        }
        report.sources.push_back(std::move(state));
    }
    // Duplicates keep the more reliable copy (the first on a tie).
    std::vector<IntelItem> kept;
    // Maps a dedupe key to the index of its kept copy. A replacement takes over that slot, so no
    // second entry is ever made.
    std::map<std::string, std::size_t> seen;
    for (IntelItem& item : all) {
        const std::string key = dedupe_key(item.title);
        const auto it = seen.find(key);
        if (it == seen.end()) {
            seen.emplace(key, kept.size());
            kept.push_back(std::move(item));
        } else if (item.reliability > kept[it->second].reliability) {
            kept[it->second] = std::move(item);
        }
    }
    // Dated items come first, newest first, and undated items go last. stable_sort keeps the
    // undated ones, and any equal dates, in their arrival order.
    std::stable_sort(kept.begin(), kept.end(), [](const IntelItem& a, const IntelItem& b) {
        if (a.published_at.has_value() != b.published_at.has_value())
            return a.published_at.has_value();
        return a.published_at && *a.published_at > *b.published_at;
    });

    // Weighted mean of tone with weight relevance × reliability. A wire item scoring -0.5 (weight
    // 0.9) and a post scoring +0.5 (weight 0.21) give (-0.45 + 0.105) / 1.11 ≈ -0.311.
    double weighted = 0, weights = 0;
    for (const IntelItem& item : kept) {
        (item.kind == "social" ? report.social : report.news) += 1;
        (item.sentiment == "positive"   ? report.positive
         : item.sentiment == "negative" ? report.negative
                                        : report.neutral) += 1;
        report.by_event[item.event] += 1;
        weighted += item.score * item.relevance * item.reliability;
        weights += item.relevance * item.reliability;
    }
    // weights is zero when nothing was kept. The score then stays empty and the label falls back
    // to "neutral".
    if (weights > 0)
        report.weighted_score = round_to(weighted / weights, 1000);
    report.label = report.weighted_score ? std::string(news::tone_label(*report.weighted_score)) : "neutral";
    report.items = std::move(kept);
    report.note = std::to_string(report.items.size()) + " items from the last 72 hours";
    // Items that entered the dedupe minus items kept. It cannot go negative, since each kept item
    // came from all.
    const int duplicates = static_cast<int>(all.size() - report.items.size());
    if (duplicates > 0 || dropped > 0)
        report.note += " (" + std::to_string(duplicates) + " duplicates merged, " + std::to_string(dropped) +
                       " stale or mis-dated dropped)";
    report.note += "; tone weighted by relevance × source reliability.";
    return report;
}

// with_risk counts items carrying at least one term, while event_risk_mentions sums the terms. One
// item naming both "recall" and "downgrade" gives 2 mentions but only one risky item, so rule 2
// does not fire.
NewsSignal news_check(const IntelReport& report) {
    NewsSignal signal;
    signal.ticker = report.ticker;
    int with_risk = 0, about = 0;
    bool legal = false;
    double weighted = 0, weights = 0;
    for (const IntelItem& item : report.items) {
        if (!item.verified || item.relevance < about_the_stock)
            continue;
        ++about;
        const int terms = event_risk_terms(item.title);
        signal.event_risk_mentions += terms;
        with_risk += terms > 0;
        legal = legal || legal_trouble(item.title);
        weighted += item.score * item.relevance * item.reliability;
        weights += item.relevance * item.reliability;
    }
    if (legal)
        signal.reason = "news:legal_regulatory_risk";
    else if (with_risk >= 2)
        signal.reason = "news:event_risk_cluster";
    else if (about >= 2 && weights > 0 && weighted / weights <= -0.35)
        signal.reason = "news:strongly_negative_tone";
    signal.blocks_buys = signal.reason.has_value();
    return signal;
}

// Wire stories split by symbol: the ticker's own stories go to the wire source (relevance 1.0, or
// 0.8 for a recap), "MARKET" stories go to the markets source, and stories about other symbols are
// ignored. Both sources always report success.
std::vector<SourceResult> Intel::collect(const market::Instrument& inst, TimePoint now) const {
    const bool fund = inst.kind == "etf";
    SourceResult wire{std::string(source_wire), true, {}, {}};
    SourceResult markets{std::string(source_markets), true, {}, {}};
    for (const news::Story& s : m_wire.recent(now, intel_sessions, true)) {
        if (s.symbol == inst.symbol)
            wire.items.push_back(classified(s.title, s.link, true, s.source, "news",
                                            s.kind == "recap" ? 0.8 : 1.0, wire_reliability, s.published_at));
        else if (s.symbol == "MARKET")
            markets.items.push_back(classified(s.title, s.link, true, s.source, "news", fund ? 0.9 : 0.35,
                                               markets_reliability, s.published_at));
    }

    SourceResult forum{std::string(source_forum), true, {}, {}};
    // The outage draw is keyed by whole hours since the epoch, so every call in the same hour
    // agrees. About 20% of hours fail.
    const auto hour = std::chrono::floor<std::chrono::hours>(now.time_since_epoch()).count();
    const std::uint64_t key = market::symbol_key(inst.symbol);
    if (market::Stream(market::mix_key(m_seed, key, tag_forum_outage, static_cast<std::uint64_t>(hour)))
            .uniform() < 0.2) {
        forum.ok = false;
        forum.error = "timed out after 5 s";
    } else {
        // Covers bars from ten days before today. Starting at index 1 is needed because each day's
        // return uses the previous close, so the oldest bar yields no posts.
        const auto bars = m_market.daily_bars(inst.symbol, now, market::session_clock(now).today - 10);
        for (std::size_t i = 1; bars && i < bars->size(); ++i) {
            const market::Bar& bar = (*bars)[i];
            const double r = bar.c / (*bars)[i - 1].c - 1;
            // Keyed by the bar's day, so repeated calls regenerate the same posts. Truncating
            // uniform × 3.5 gives 0, 1 or 2 posts with chance about 0.286 each, and 3 with about
            // 0.143.
            market::Stream draws(
                market::mix_key(m_seed, key, tag_forum_count, static_cast<std::uint64_t>(bar.day)));
            const int posts = static_cast<int>(draws.uniform() * 3.5);
            for (int p = 0; p < posts; ++p) {
                const double pick = draws.uniform();
                const std::string tag = "$" + inst.symbol;
                std::string text;
                // Daily moves of ±2% or more pick bullish or bearish text. For example, r = 0.031
                // yields "up 3.1%".
                if (r >= 0.02)
                    text = pick < 0.5 ? tag + " ripping today, up " + pct(r) + ". Glad I held"
                                      : tag + " breakout looks strong, adding more";
                else if (r <= -0.02)
                    text = pick < 0.5
                               ? tag + " getting hammered, down " + pct(r) + ". Anyone buying this dip?"
                               : tag + " looks weak here, trimming my position";
                else
                    text = pick < 0.34   ? tag + " quiet day, waiting for the next earnings"
                           : pick < 0.67 ? "Anyone else holding " + tag + " for the long term?"
                                         : tag + " chart still in its range, watching for a move";
                // Each post lands at a uniform minute between that day's open and close, converted
                // from Eastern time to UTC. Posts still in the future are removed just below.
                const int open = market::session_open_minute, close = market::close_minute(bar.day);
                const int minute = open + static_cast<int>(draws.uniform() * (close - open));
                forum.items.push_back(classified(std::move(text), "", false, "Selmora Forum", "social", 0.7,
                                                 forum_reliability, market::eastern_to_utc(bar.day, minute)));
            }
        }
        // A post can only exist once its minute has passed.
        std::erase_if(forum.items,
                      [&](const IntelItem& item) { return item.published_at && *item.published_at > now; });
    }
    {
        // Health is mutable state behind const methods, so concurrent reports must serialize on
        // it. Each call adds exactly one success or one failure per source.
        std::lock_guard lock(m_health_mutex);
        for (const SourceResult* r : {&wire, &markets, &forum}) {
            SourceHealth& h = m_health[r->id];
            if (r->ok) {
                ++h.ok;
                h.last_ok = format_iso_datetime(now);
                h.last_failed = false;
            } else {
                ++h.failed;
                h.last_error = r->error;
                h.last_failed = true;
            }
        }
    }
    return {std::move(wire), std::move(markets), std::move(forum)};
}

// All three ids always appear, zeroed when a source has not been called yet.
std::map<std::string, Intel::SourceHealth> Intel::health() const {
    std::lock_guard lock(m_health_mutex);
    std::map<std::string, SourceHealth> out;
    for (const std::string& id : source_ids())
        out[id] = m_health.count(id) ? m_health.at(id) : SourceHealth{};
    return out;
}

// Upper-cases ASCII letters before the lookup, so "acme" finds "ACME". The error echoes the input
// only when it looks like a ticker.
Result<IntelReport> Intel::report(std::string_view ticker, TimePoint now) const {
    std::string upper(ticker);
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    const market::Instrument* inst = market::find_instrument(upper);
    if (!inst)
        return not_found(well_formed_ticker(upper) ? "Unknown symbol: " + upper : "Unknown symbol.");
    return assemble_report(inst->symbol, inst->name, now, collect(*inst, now));
}

// Runs a full report, including collect, so each signal call also advances the health counters.
Result<NewsSignal> Intel::signal(std::string_view ticker, TimePoint now) const {
    auto r = report(ticker, now);
    if (auto* error = std::get_if<AreaError>(&r))
        return *error;
    return news_check(std::get<IntelReport>(r));
}

} // namespace selmora::demo::intel
