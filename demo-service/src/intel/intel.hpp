#pragma once
// Intelligence about one ticker: headlines and social-style posts from the service's own sources,
// each classified by rules (event type, tone, relevance, the source's fixed reliability), merged
// into one report with a weighted tone; and the news check the bot consults before a buy. News
// never triggers a trade: the check can only hold buys back. No HTTP here.
#include "common/area_error.hpp"
#include "news/wire.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selmora::demo::intel {

using TimePoint = std::chrono::system_clock::time_point;

struct IntelItem {
    std::string title;
    std::string url; // the story page, or empty for a post
    bool verified = false;
    std::string source;     // outlet name as shown
    std::string kind;       // "news" or "social"
    std::string event;      // classify_event of the title
    std::string sentiment;  // tone_label of the score
    double score = 0;       // tone of the title
    double relevance = 0;   // to the ticker, 0 … 1
    double reliability = 0; // of the source, 0 … 1
    std::string published;  // UTC date-time; empty when the source gave none
    std::optional<TimePoint> published_at;
};
void to_json(nlohmann::json& j, const IntelItem& item);

// What one source answered.
struct SourceResult {
    std::string id;
    bool ok = true;
    std::vector<IntelItem> items;
    std::string error; // why it failed; empty when ok
};

struct IntelReport {
    std::string ticker;
    std::string name;
    std::string as_of;
    std::optional<double> weighted_score;
    std::string label;
    int positive = 0, negative = 0, neutral = 0;
    int news = 0, social = 0;
    std::vector<IntelItem> items;
    struct SourceState {
        std::string id;
        bool ok = true;
        int items = 0;
        std::string error;
    };
    std::vector<SourceState> sources; // in the order asked
    std::map<std::string, int> by_event;
    std::string note;
};
// {ticker, name, as_of, sentiment: {weighted_score, label, positive, negative, neutral, caveat},
//  counts: {news, social}, items, sources: {id: {ok, items, error}} in order, by_event, note}
nlohmann::ordered_json to_document(const IntelReport& report);

struct NewsSignal {
    std::string ticker;
    bool blocks_buys = false;
    std::optional<std::string> reason; // "news:<id>"
    int event_risk_mentions = 0;
};
void to_json(nlohmann::json& j, const NewsSignal& signal);

// Items older than this, or dated more than a few minutes ahead of the clock, are dropped.
inline constexpr std::chrono::hours intel_window{72};

// Event type of a headline by keyword rules: earnings, guidance, analyst_rating, legal_regulatory,
// product_recall, contract, new_high, new_low, market, price_move, or general.
std::string classify_event(std::string_view title);
// Event-risk terms in a headline: probe, investigation, lawsuit, fraud, bankruptcy, halt, recall,
// guidance cut, downgrade (each counted once per headline).
int event_risk_terms(std::string_view title);

// Merges what the sources answered into a report: failed sources keep their error and add no
// items; duplicate titles (same words, any case) keep the more reliable copy; stale and
// mis-dated items are dropped; items are ordered newest first.
IntelReport assemble_report(std::string ticker, std::string name, TimePoint now,
                            std::vector<SourceResult> sources);

// The bot's news check over a report's verified items that are about the stock itself
// (relevance ≥ 0.5), first rule that applies:
//   1. one of them names legal or regulatory trouble → blocks, "news:legal_regulatory_risk";
//   2. two or more of them carry event-risk terms → blocks, "news:event_risk_cluster";
//   3. at least two of them and their weighted tone ≤ −0.35 → blocks, "news:strongly_negative_tone".
// Posts (unverified) never block. `event_risk_mentions` counts event-risk terms in those items.
NewsSignal news_check(const IntelReport& report);

class Intel {
  public:
    Intel(const news::Wire& wire, const market::Market& market, std::uint64_t seed)
        : m_wire(wire), m_market(market), m_seed(seed) {}

    // Source ids, in report order.
    static constexpr std::string_view source_wire = "selmora_wire";
    static constexpr std::string_view source_markets = "selmora_markets";
    static constexpr std::string_view source_forum = "selmora_forum";

    // What each source answers for the ticker at `now`. The forum is down for about one clock
    // hour in five, fixed by (seed, ticker, hour), as outside sources are from time to time.
    std::vector<SourceResult> collect(const market::Instrument& instrument, TimePoint now) const;

    // How each source's calls have fared since the service started (the operator's panel).
    struct SourceHealth {
        long long ok = 0;
        long long failed = 0;
        std::string last_error; // empty until a call fails
        std::string last_ok;    // UTC date-time of the last success; empty until one
        bool last_failed = false; // the latest call failed
    };
    std::map<std::string, SourceHealth> health() const;
    static std::vector<std::string> source_ids() {
        return {std::string(source_wire), std::string(source_markets), std::string(source_forum)};
    }

    // GET /api/v1/intel/{ticker}
    Result<IntelReport> report(std::string_view ticker, TimePoint now) const;
    // GET /api/v1/newsfeed/signal/{ticker}; the bot calls the same before a buy.
    Result<NewsSignal> signal(std::string_view ticker, TimePoint now) const;

  private:
    const news::Wire& m_wire;
    const market::Market& m_market;
    std::uint64_t m_seed;
    mutable std::mutex m_health_mutex;
    mutable std::map<std::string, SourceHealth> m_health;
};

} // namespace selmora::demo::intel
