#pragma once
// The two news answers the page reads: the world front page (by region and search text) and the
// scoped headline lists ("market", and "mine" for the user's watchlist symbols). No HTTP here.
#include "common/area_error.hpp"
#include "news/wire.hpp"

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

namespace selmora::demo::news {

// Sessions the feeds look back over.
inline constexpr std::size_t world_sessions = 5, wire_sessions = 5;
inline constexpr int world_default_limit = 48, world_max_limit = 100;
inline constexpr std::size_t max_search_length = 100;
inline constexpr std::size_t market_wire_limit = 40, watchlist_feed_limit = 60;

// {items: [NewsStory…], regions: {code: label…} in button order, sources: [{name, ok, items}…],
//  summary: {count, mean_score}, note, region, query}. `region`, `q` and `limit` are the raw
// query values; `q` is matched as plain text, without case, against each title and summary.
Result<nlohmann::ordered_json> world_news(const Wire& wire, std::string_view region, std::string_view q,
                                          std::string_view limit, TimePoint now);

// {scope, items: [Headline…], summary: {count, mean_score}, note}. For "mine", `watchlist_symbols`
// are the symbols on the user's watchlists (any case, repeats allowed); "market" ignores them.
Result<nlohmann::json> headlines(const Wire& wire, std::string_view scope,
                                 std::span<const std::string> watchlist_symbols, TimePoint now);

// The mean of the scores, rounded to thousandths; null for none.
nlohmann::json mean_score(std::span<const double> scores);

} // namespace selmora::demo::news
