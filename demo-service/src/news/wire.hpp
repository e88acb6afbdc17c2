#pragma once
// The service's own news wire. There is no network here, so the stories are written from what the
// simulated market did: large moves, earnings-like gaps, 52-week highs and lows, market-wide days,
// a daily close and each stock's session, plus the day in three overseas regions. A story depends
// only on (seed, the bars up to its day), so the same clock always reads the same wire. Stories
// exist only for sessions that have closed, and each is dated inside its session. No HTTP here.
#include "market/market.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace selmora::demo::news {

using TimePoint = std::chrono::system_clock::time_point;

struct Story {
    std::string id;     // "20261211-move-aapl": a date, a kind and a subject, [a-z0-9_-] only
    std::string kind;   // move, earnings, high52, low52, market, wrap, recap, region
    std::string region; // us, europe, asia, emerging
    std::string symbol; // the stock; "MARKET" for the US market as a whole; empty for a region
    std::string title;
    std::string summary;   // a sentence or two
    std::string body;      // the story page's text, paragraphs separated by "\n\n"
    std::string source;    // one of the service's outlets
    std::string published; // UTC, "2026-12-11T15:42:00Z"
    std::string link;      // the service's own story page
    std::string image;     // always empty: the wire has no pictures, so the page shows its placeholder
    double score = 0;      // tone of the title by the lexicon
    TimePoint published_at;
};

// NewsStory of the world-news answer.
inline void to_json(nlohmann::json& j, const Story& s) {
    j = nlohmann::json{{"id", s.id},
                       {"title", s.title},
                       {"summary", s.summary},
                       {"source", s.source},
                       {"published", s.published},
                       {"link", s.link},
                       {"image", s.image},
                       {"score", s.score},
                       {"symbol", s.symbol},
                       {"region", s.region},
                       {"kind", s.kind}};
}

// Headline of the scoped headlines answer.
struct Headline {
    std::string title;
    std::string source;
    std::string published;
    double score = 0;
    std::string symbol;
    std::string link;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Headline, title, source, published, score, symbol, link)
Headline headline_of(const Story& story);

// The outlets, in the order the world-news answer lists them.
inline constexpr std::string_view outlet_wire = "Selmora Wire";            // single stocks
inline constexpr std::string_view outlet_markets = "Selmora Markets Desk"; // the US market
inline constexpr std::string_view outlet_europe = "Selmora Europe";
inline constexpr std::string_view outlet_asia = "Selmora Asia-Pacific";
inline constexpr std::string_view outlet_emerging = "Selmora Emerging Markets";
std::span<const std::string_view> outlets();

class Wire {
  public:
    // `link_base` is the service's public origin, e.g. "http://127.0.0.1:8000"; links are
    // link_base + story_path_prefix + id.
    Wire(const market::Market& market, std::uint64_t seed, std::string link_base);

    static constexpr std::string_view story_path_prefix = "/news/story/";

    // The origin is known only once the service has bound its port; set it before serving.
    void set_link_base(std::string link_base);

    // Stories of the last `sessions` sessions closed by `now`, newest first (ties by id). The
    // per-stock session recaps only when asked for: they are for watchlist feeds and intel.
    std::vector<Story> recent(TimePoint now, std::size_t sessions, bool with_recaps = false) const;

    // One story by id, as its page shows it; none for an unknown id or a day not yet closed.
    std::optional<Story> story(std::string_view id, TimePoint now) const;

    // Short company name used in headlines: "Apple", "JPMorgan Chase", "Walt Disney".
    static std::string short_name(std::string_view full_name);

  private:
    std::vector<Story> generate(market::DayNumber first, market::DayNumber last, TimePoint now,
                                bool with_recaps) const;

    const market::Market& m_market;
    std::uint64_t m_seed;
    std::string m_link_base;

    // The wire only changes when a session closes, while the feeds are read on every visit: the
    // last few generated spans are kept.
    struct Span {
        market::DayNumber first = 0, last = 0;
        bool with_recaps = false;
        std::shared_ptr<const std::vector<Story>> stories;
    };
    mutable std::mutex m_cache_mutex;
    mutable std::deque<Span> m_cache;
};

} // namespace selmora::demo::news
