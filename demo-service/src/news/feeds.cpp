/*
 * Turns the wire's recent stories into the two JSON news answers. world_news checks the region,
 * then the search text, then the limit, and refuses at the first bad value with invalid_query. It
 * then keeps stories matching the region and the case-folded text, counts them per outlet, cuts
 * the list to the limit and summarises it. headlines checks the scope and turns the watchlist
 * symbols into a set of trimmed, upper-cased, distinct symbols. It then keeps US stories or
 * watchlist stories up to a cap. Both answers average story tones through mean_score.
 */
#include "news/feeds.hpp"

#include "common/query_refusal.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace selmora::demo::news {
namespace {

struct Region {
    std::string_view code;
    std::string_view label;
};
constexpr Region region_table[] = {
    {"all", "World"},         {"us", "United States"},          {"europe", "Europe"},
    {"asia", "Asia-Pacific"}, {"emerging", "Emerging markets"},
};

// Setting bit 0x20 lowers only 'A' to 'Z', so 'Q' (0x51) becomes 'q' (0x71). Every other byte,
// including each byte of a multi-byte UTF-8 character, passes through unchanged.
char fold(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch | 0x20) : ch;
}

// Case-insensitive for ASCII letters; every other byte must match exactly.
bool contains_folded(std::string_view haystack, std::string_view folded_needle) {
    // The needle must already be folded, because only the haystack is folded here. An empty needle
    // matches everything, which is how an empty q keeps every story.
    if (folded_needle.empty())
        return true;
    if (haystack.size() < folded_needle.size())
        return false;
    // Writing the bound as i + size <= haystack size avoids subtracting sizes. For example, "Rates
    // Rise" contains "rise" at i = 6.
    for (std::size_t i = 0; i + folded_needle.size() <= haystack.size(); ++i) {
        std::size_t k = 0;
        while (k < folded_needle.size() && fold(haystack[i + k]) == folded_needle[k])
            ++k;
        if (k == folded_needle.size())
            return true;
    }
    return false;
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string region_list() {
    std::string out;
    for (const Region& r : region_table)
        out += (out.empty() ? "" : ", ") + std::string(r.code);
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

} // namespace

nlohmann::json mean_score(std::span<const double> scores) {
    if (scores.empty())
        return nullptr;
    double sum = 0;
    for (double s : scores)
        sum += s;
    // Rounds to thousandths: the scores {0.1234, -0.5} have a mean of -0.1883, which becomes
    // -188.3, rounds to -188 and ends as -0.188. Adding 0.0 turns a rounded -0.0, as from a mean
    // of -0.0004, into 0.0, so the JSON never shows -0.
    return std::round(sum / static_cast<double>(scores.size()) * 1000) / 1000 + 0.0;
}

Result<nlohmann::ordered_json> world_news(const Wire& wire, std::string_view region, std::string_view q,
                                          std::string_view limit_text, TimePoint now) {
    // An absent region means the whole world; a region that is given is matched case-sensitively
    // against the table codes.
    if (region.empty())
        region = "all";
    const auto chosen = std::find_if(std::begin(region_table), std::end(region_table),
                                     [&](const Region& r) { return r.code == region; });
    if (chosen == std::end(region_table))
        return invalid_query("region", "region must be one of " + region_list() + ".");
    q = trim(q);
    if (q.size() > max_search_length)
        return invalid_query("q", "The search text is at most " + std::to_string(max_search_length) +
                                      " characters long.");
    if (!valid_utf8(q))
        return invalid_query("q", "The search text is not valid UTF-8.");
    int limit = world_default_limit;
    if (!limit_text.empty()) {
        // from_chars accepts neither a leading '+' nor spaces, and the end check rejects trailing
        // text, so "12abc" is refused. The range check then refuses 0 and 101.
        const auto [end, error] =
            std::from_chars(limit_text.data(), limit_text.data() + limit_text.size(), limit);
        if (error != std::errc() || end != limit_text.data() + limit_text.size() || limit < 1 ||
            limit > world_max_limit)
            return invalid_query("limit", "limit must be a whole number from 1 to " +
                                              std::to_string(world_max_limit) + ".");
    }
    std::string needle(q);
    for (char& ch : needle)
        ch = fold(ch);

    std::vector<Story> matched;
    for (Story& s : wire.recent(now, world_sessions)) {
        if (chosen->code != "all" && s.region != chosen->code)
            continue;
        if (!contains_folded(s.title, needle) && !contains_folded(s.summary, needle))
            continue;
        matched.push_back(std::move(s));
    }

    nlohmann::ordered_json out;
    nlohmann::ordered_json regions = nlohmann::ordered_json::object();
    for (const Region& r : region_table)
        regions[std::string(r.code)] = r.label;
    nlohmann::ordered_json sources = nlohmann::ordered_json::array();
    // Counts are taken before the limit cut, so each outlet's items figure covers every match, not
    // just the returned page.
    for (std::string_view outlet : outlets()) {
        const auto given =
            std::count_if(matched.begin(), matched.end(), [&](const Story& s) { return s.source == outlet; });
        sources.push_back({{"name", outlet}, {"ok", true}, {"items", given}});
    }
    // Truncation keeps the first matches in the order the wire returned them. The scores are
    // gathered afterwards, so mean_score describes exactly the items sent.
    if (matched.size() > static_cast<std::size_t>(limit))
        matched.resize(static_cast<std::size_t>(limit));
    std::vector<double> scores;
    for (const Story& s : matched)
        scores.push_back(s.score);

    out["items"] = nlohmann::json(matched);
    out["regions"] = std::move(regions);
    out["sources"] = std::move(sources);
    out["summary"] = {{"count", matched.size()}, {"mean_score", mean_score(scores)}};
    std::string note = "Written by the service's own wire from its simulated markets over the last " +
                       std::to_string(world_sessions) +
                       " sessions; tone is scored from each headline's words.";
    // The note is prefixed only when a search text was given and nothing matched.
    if (!q.empty() && matched.empty())
        note = "No story of the last " + std::to_string(world_sessions) + " sessions mentions that text. " +
               note;
    out["note"] = std::move(note);
    out["region"] = chosen->code;
    out["query"] = q;
    return out;
}

Result<nlohmann::json> headlines(const Wire& wire, std::string_view scope,
                                 std::span<const std::string> watchlist_symbols, TimePoint now) {
    if (scope.empty())
        scope = "market";
    // The comparison is case-sensitive, so "Market" is refused.
    if (scope != "market" && scope != "mine")
        return invalid_query("scope", "scope must be market or mine.");
    const bool mine = scope == "mine";
    // The set drops repeats, so " aapl" and "AAPL" count once, and the note's stock count is the
    // number of distinct symbols.
    std::set<std::string> wanted;
    for (const std::string& s : watchlist_symbols)
        wanted.insert(upper(trim(s)));

    std::vector<Headline> items;
    std::vector<double> scores;
    const std::size_t cap = mine ? watchlist_feed_limit : market_wire_limit;
    // When the scope is mine and the watchlist is empty, the wire is never read, which leaves no
    // items and a null mean_score.
    if (!mine || !wanted.empty()) {
        for (const Story& s : wire.recent(now, wire_sessions, mine)) {
            // The cap is checked before filtering, so the loop stops as soon as 40 market or 60
            // watchlist headlines are kept.
            if (items.size() == cap)
                break;
            const bool keep = mine ? wanted.count(s.symbol) > 0 : s.region == "us";
            if (!keep)
                continue;
            items.push_back(headline_of(s));
            scores.push_back(s.score);
        }
    }
    std::string note;
    if (mine && wanted.empty())
        note = "No stocks on your watchlists yet.";
    else if (mine)
        note = "Headlines about the " + std::to_string(wanted.size()) +
               " stocks on your watchlists from the last " + std::to_string(wire_sessions) + " sessions.";
    else
        note = "US market headlines from the last " + std::to_string(wire_sessions) + " sessions.";
    note += " Tone is scored from each headline's words.";
    // The scope echoed here is the one after defaulting, so an empty request answers "market".
    return nlohmann::json{{"scope", scope},
                          {"items", items},
                          {"summary", {{"count", items.size()}, {"mean_score", mean_score(scores)}}},
                          {"note", note}};
}

} // namespace selmora::demo::news
