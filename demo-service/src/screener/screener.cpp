/*
 * Ranks a fixed list of large stocks by price statistics taken from a year of daily bars. rows
 * builds one ScreenerRow per symbol through figures and caches the list for the current trading
 * date and close state. screen checks the preset and limit, filters and sorts those rows by the
 * preset's rule and order, trims them to the limit, and adds counts, the as-of date and a note.
 * Symbols without an instrument, without bars or without enough history are left out.
 */
#include "screener/screener.hpp"

#include "common/query_refusal.hpp"
#include "screener/indicators.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

namespace selmora::demo::screener {
namespace {

// The market's stocks less five of its smaller names (INTC, NKE, SBUX, T, DE), in its order.
constexpr std::array<std::string_view, universe_size> screener_universe = {
    "AAPL", "MSFT", "NVDA", "JPM",  "COST", "AMZN", "GOOGL", "META", "TSLA", "AVGO", "BRK.B", "LLY", "V",
    "MA",   "UNH",  "XOM",  "JNJ",  "WMT",  "PG",   "HD",    "ORCL", "ABBV", "CVX",  "MRK",   "KO",  "PEP",
    "BAC",  "NFLX", "AMD",  "ADBE", "CRM",  "TMO",  "ABT",   "CSCO", "MCD",  "ACN",  "LIN",   "DHR", "WFC",
    "INTU", "TXN",  "QCOM", "DIS",  "VZ",   "AMGN", "PFE",   "IBM",  "CAT",  "GS",   "MS",    "NEE", "PM",
    "UNP",  "HON",  "LOW",  "SPGI", "RTX",  "BA",   "GE",    "BKNG", "ISRG", "AMAT", "BLK",
};

// The order here sets the order of preset_list and presets_document; the ids must match the
// branches of rule_of, whose last branch takes any id it does not name.
constexpr Preset preset_table[] = {
    {"momentum", "Up over both the last month and the last six months; strongest six-month gain first."},
    {"oversold", "RSI(14) below 35: selling has run hard lately; lowest RSI first."},
    {"low_volatility",
     "The calmest third of the 63 by annualised volatility over three months; calmest first."},
    {"near_52w_high", "Within 3% of the 52-week high; closest first."},
    {"value",
     "At least 15% below the 52-week high and not lower than a month ago: cheap against its own year "
     "and no longer falling; deepest discount first."},
};

// Rounds to a step of 1/scale, so round_to(3.14159, 100) gives 3.14.
double round_to(double value, double scale) {
    return std::round(value * scale) / scale;
}

// The bars the figures need: a year of sessions and a margin for holidays.
constexpr market::DayNumber calendar_days_needed = 400;

using Rule = std::function<bool(const ScreenerRow&)>;
using Order = std::function<bool(const ScreenerRow&, const ScreenerRow&)>;

// Ties on the key fall back to ascending symbol, so equal figures always come out in the same
// order.
template <class Key> Order by(Key key, bool descending) {
    return [key, descending](const ScreenerRow& a, const ScreenerRow& b) {
        const double ka = key(a), kb = key(b);
        if (ka != kb)
            return descending ? ka > kb : ka < kb;
        return a.symbol < b.symbol;
    };
}

// The rule and order of each preset over the screened rows (all of them, for the relative rule).
std::pair<Rule, Order> rule_of(std::string_view id, const std::vector<ScreenerRow>& all) {
    if (id == "momentum")
        return {[](const ScreenerRow& r) { return r.return_1m_pct > 0 && r.return_6m_pct > 0; },
                by([](const ScreenerRow& r) { return r.return_6m_pct; }, true)};
    if (id == "oversold")
        return {[](const ScreenerRow& r) { return r.rsi14 < 35; },
                by([](const ScreenerRow& r) { return r.rsi14; }, false)};
    if (id == "low_volatility") {
        std::vector<double> vols;
        for (const ScreenerRow& r : all)
            vols.push_back(r.volatility_ann_pct);
        std::sort(vols.begin(), vols.end());
        // The cut is the volatility of the low_volatility_count-th calmest row, or of the most
        // volatile row if there are fewer; all rows tied at the cut match, so more than that count
        // can pass. With no rows the cut is 0.
        const double cut = vols.empty() ? 0 : vols[std::min(low_volatility_count, vols.size()) - 1];
        return {[cut](const ScreenerRow& r) { return r.volatility_ann_pct <= cut; },
                by([](const ScreenerRow& r) { return r.volatility_ann_pct; }, false)};
    }
    if (id == "near_52w_high")
        return {[](const ScreenerRow& r) { return r.dist_52w_high_pct >= -3; },
                by([](const ScreenerRow& r) { return r.dist_52w_high_pct; }, true)};
    // value
    return {[](const ScreenerRow& r) { return r.dist_52w_high_pct <= -15 && r.return_1m_pct >= 0; },
            by([](const ScreenerRow& r) { return r.dist_52w_high_pct; }, false)};
}

std::optional<int> parse_limit(std::string_view text) {
    // A missing limit takes the default.
    if (text.empty())
        return default_limit;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must parse as a number from 1 to max_limit, so "10x", "0" and "+5" are
    // refused.
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > max_limit)
        return std::nullopt;
    return value;
}

std::string preset_list() {
    std::string out;
    for (const Preset& p : preset_table)
        out += (out.empty() ? "" : ", ") + std::string(p.id);
    return out;
}

} // namespace

const std::array<std::string_view, universe_size>& Screener::universe() {
    return screener_universe;
}

std::span<const Preset> Screener::presets() {
    return preset_table;
}

nlohmann::ordered_json Screener::presets_document() {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const Preset& p : preset_table)
        out[std::string(p.id)] = p.description;
    return out;
}

std::optional<ScreenerRow> Screener::figures(const market::Instrument& instrument,
                                             std::span<const market::Bar> bars) {
    // Needs sessions_52w + 1 bars and uses only the last that many.
    if (bars.size() < sessions_52w + 1)
        return std::nullopt;
    bars = bars.subspan(bars.size() - sessions_52w - 1);
    std::vector<double> closes, highs;
    closes.reserve(bars.size());
    highs.reserve(sessions_52w);
    for (const market::Bar& b : bars)
        closes.push_back(b.c);
    // The highs skip the first kept bar, whose close serves only as the base for returns, so they
    // cover the last sessions_52w bars including today's.
    for (std::size_t i = 1; i < bars.size(); ++i)
        highs.push_back(bars[i].h);

    const auto r1 = return_pct(closes, sessions_1m);
    const auto r6 = return_pct(closes, sessions_6m);
    const auto rsi = wilder_rsi(closes, 14);
    const auto vol = annualised_volatility_pct(closes, sessions_volatility);
    const auto dist = distance_from_high_pct(closes.back(), highs);
    // A single missing figure drops the whole symbol.
    if (!r1 || !r6 || !rsi || !vol || !dist)
        return std::nullopt;
    ScreenerRow row;
    row.symbol = instrument.symbol;
    row.name = instrument.name;
    row.sector = instrument.sector;
    row.price = closes.back();
    row.return_1m_pct = round_to(*r1, 100);
    row.return_6m_pct = round_to(*r6, 100);
    row.rsi14 = round_to(*rsi, 10);
    row.volatility_ann_pct = round_to(*vol, 100);
    // -0.0 would read "-0%" to a client that prints the sign.
    row.dist_52w_high_pct = round_to(*dist, 100) + 0.0;
    return row;
}

std::vector<ScreenerRow> Screener::rows(TimePoint now) const {
    const market::SessionClock session = market::session_clock(now);
    const market::DayNumber today = session.today;
    // The bars read below are fixed by today's date and whether today's session has closed.
    const std::int64_t key = today * 2 + (session.closed_for_today ? 1 : 0);
    {
        // Day 100 gives key 200 while the session is open and 201 after the close, so the rows are
        // rebuilt at most twice a day.
        std::lock_guard lock(m_cache_mutex);
        if (m_cache && m_cache_key == key)
            return *m_cache;
    }
    // The rows are built outside the lock; two callers that miss the cache at the same time both
    // build them, and the later store wins.
    std::vector<ScreenerRow> out;
    out.reserve(universe_size);
    for (std::string_view symbol : screener_universe) {
        const market::Instrument* instrument = market::find_instrument(symbol);
        if (!instrument)
            continue;
        const auto bars = m_market.daily_bars(symbol, now, today - calendar_days_needed);
        if (!bars)
            continue;
        if (auto row = figures(*instrument, *bars))
            out.push_back(std::move(*row));
    }
    // The cache keeps its own copy, so the returned vector can be moved or changed freely.
    auto kept = std::make_shared<const std::vector<ScreenerRow>>(out);
    std::lock_guard lock(m_cache_mutex);
    m_cache_key = key;
    m_cache = std::move(kept);
    return out;
}

Result<ScreenerAnswer> Screener::screen(std::string_view preset, std::string_view limit_text,
                                        TimePoint now) const {
    // An empty preset means momentum.
    if (preset.empty())
        preset = "momentum";
    const auto chosen = std::find_if(std::begin(preset_table), std::end(preset_table),
                                     [&](const Preset& p) { return p.id == preset; });
    if (chosen == std::end(preset_table))
        return invalid_query("preset", "preset must be one of " + preset_list() + ".");
    const auto limit = parse_limit(limit_text);
    if (!limit)
        return invalid_query("limit",
                             "limit must be a whole number from 1 to " + std::to_string(max_limit) + ".");

    std::vector<ScreenerRow> all = rows(now);
    // The low_volatility cut is taken over all screened rows.
    const auto [rule, order] = rule_of(chosen->id, all);
    std::vector<ScreenerRow> matching;
    for (const ScreenerRow& r : all)
        if (rule(r))
            matching.push_back(r);
    std::sort(matching.begin(), matching.end(), order);

    ScreenerAnswer answer;
    answer.preset = std::string(chosen->id);
    answer.description = std::string(chosen->description);
    answer.universe = static_cast<int>(universe_size);
    answer.screened = static_cast<int>(all.size());
    // matched counts every match before trimming to the limit, so it can exceed the number of
    // results.
    answer.matched = static_cast<int>(matching.size());
    if (matching.size() > static_cast<std::size_t>(*limit))
        matching.resize(static_cast<std::size_t>(*limit));
    answer.results = std::move(matching);

    const market::SessionClock session = market::session_clock(now);
    // Before today's close, the latest finished session is yesterday at best; a non-trading day
    // steps back to the previous trading day.
    const market::DayNumber last_closed = session.closed_for_today ? session.today : session.today - 1;
    const auto last_session =
        market::is_trading_day(last_closed) ? last_closed : market::previous_trading_day_before(last_closed);
    answer.as_of = market::format_date(last_session);
    answer.note = std::to_string(answer.matched) + " of " + std::to_string(answer.screened) +
                  " stocks match; figures from daily closes through " + answer.as_of +
                  ". Prices are delayed and come from a development data source; not investment advice.";
    // The shortfall is universe_size minus the rows produced.
    if (answer.screened < answer.universe)
        answer.note += " " + std::to_string(answer.universe - answer.screened) +
                       " stocks lack a year of history and were left out.";
    return answer;
}

} // namespace selmora::demo::screener
