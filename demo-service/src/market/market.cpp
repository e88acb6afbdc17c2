/*
 * Serves the demo's market endpoints — quotes, index quotes, daily history and the calendar — plus
 * lookups for other code, all derived from one BarSeries per instrument of universe() and the
 * session clock of the request's instant. Market::Impl keeps the series and a per-symbol QuoteSlot
 * in vectors parallel to universe(), found through a symbol-to-position map; symbols are
 * uppercased before lookup. Each quote document is cached in its slot under a key that changes
 * every session minute while the market is open and once per closed session otherwise. Query
 * problems come back as AreaError values inside Result rather than being thrown.
 */
#include "market/market.hpp"

#include "common/text.hpp"
#include "market/calendar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

namespace selmora::demo::market {
namespace {

// ASCII letters only; every other byte, including UTF-8 sequences, is copied unchanged, so the
// result does not depend on the locale.
std::string upper_case(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

// Ticker-shaped: letters, digits and the class separators '.' and '-', at most 12 characters.
bool well_formed_symbol(std::string_view symbol) {
    // Lowercase letters fail, so callers uppercase first.
    if (symbol.empty() || symbol.size() > 12)
        return false;
    return std::all_of(symbol.begin(), symbol.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-';
    });
}

// A refused symbol is echoed as its key; bytes that are not UTF-8 would make the answer
// impossible to serialise, so they are shown as '?'.
std::string printable_key(std::string symbol) {
    // Bytes are replaced only when the whole string is invalid UTF-8; a well-formed multibyte key
    // is kept as it is.
    if (!valid_utf8(symbol))
        for (char& ch : symbol)
            if (static_cast<unsigned char>(ch) >= 0x80)
                ch = '?';
    return symbol;
}

bool is_blank_or_comma(char ch) {
    return ch == ',' || ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

// Any run of commas and whitespace separates tokens. Duplicates are dropped after uppercasing,
// keeping first-seen order: "aapl, AAPL msft" gives AAPL and MSFT.
std::vector<std::string> split_symbols(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank_or_comma(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_blank_or_comma(text[i]))
            ++i;
        if (i > start) {
            std::string symbol = printable_key(upper_case(text.substr(start, i - start)));
            if (std::find(out.begin(), out.end(), symbol) == out.end())
                out.push_back(std::move(symbol));
        }
    }
    return out;
}

// Produces {"loc": ["query", field], "msg": message, "type": "value_error"} inside a one-element
// array.
AreaError query_error(std::string field, std::string message) {
    return AreaError{ErrorKind::invalid, nlohmann::json::array({{{"loc", {"query", std::move(field)}},
                                                                 {"msg", std::move(message)},
                                                                 {"type", "value_error"}}})};
}

// Dividing the rounded integer keeps the shortest decimal form: 0.35, not 0.35000000000000003.
double round_hundredths(double value) {
    // 1.234 becomes round(123.4) / 100 = 1.23.
    return std::round(value * 100) / 100;
}

std::string iso_utc(TimePoint at) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
    // Dividing in floating point and flooring puts instants before 1970 on the right day: -1 s
    // gives day -1 and in_day 86399, "1969-12-31T23:59:59Z".
    const auto day = static_cast<DayNumber>(std::floor(static_cast<double>(seconds) / 86400));
    const auto in_day = seconds - day * 86400;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%sT%02d:%02d:%02dZ", format_date(day).c_str(),
                  static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                  static_cast<int>(in_day % 60));
    return buffer;
}

// Counts months as year * 12 + month - 1 and clamps the day to the target month's length:
// 2024-03-31 minus one month is index 24289, February 2024, and the 31st is clamped to February
// 29.
DayNumber months_before(DayNumber day, int months) {
    const CivilDate c = civil_date(day);
    const int month_index = c.year * 12 + (c.month - 1) - months;
    const int year = month_index / 12, month = month_index % 12 + 1;
    const DayNumber first = day_number(year, month, 1);
    const DayNumber next = month == 12 ? day_number(year + 1, 1, 1) : day_number(year, month + 1, 1);
    return std::min(first + (c.day - 1), next - 1);
}

struct RangeRule {
    const char* id;
    int months; // 0 for the special cases below
};

// history treats "5d", "ytd" and "max" by id; "5y" and "5y_daily" both go 60 months back and
// return the same bars. The array order is the order listed in the error message.
constexpr RangeRule range_rules[] = {
    {"5d", 0},  {"1mo", 1}, {"3mo", 3},       {"6mo", 6},   {"ytd", 0}, {"1y", 12},
    {"2y", 24}, {"5y", 60}, {"5y_daily", 60}, {"10y", 120}, {"max", 0},
};

std::string range_list() {
    std::string out;
    for (const RangeRule& r : range_rules)
        out += (out.empty() ? "" : ", ") + std::string(r.id);
    return out;
}

} // namespace

// The last quote document made for one symbol. A quote changes at most once a minute, and the
// quotes call is the hottest one the page makes (every watchlist, every 30 seconds).
struct QuoteSlot {
    // key starts below any value quote_key returns, so the first call always builds a document.
    std::mutex mutex;
    std::int64_t key = std::numeric_limits<std::int64_t>::min();
    std::shared_ptr<const nlohmann::json> document;
};

// BarSeries cannot be copied or moved and holds a mutex, hence unique_ptr. Positions match
// universe(); if a symbol appears twice, emplace keeps the first.
struct Market::Impl {
    std::uint64_t seed;
    std::vector<std::unique_ptr<BarSeries>> series;      // parallel to universe()
    std::vector<std::unique_ptr<QuoteSlot>> quote_slots; // parallel to universe()
    std::unordered_map<std::string, std::size_t> index;

    explicit Impl(std::uint64_t s) : seed(s) {
        const auto all = universe();
        series.reserve(all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            series.push_back(std::make_unique<BarSeries>(seed, all[i]));
            quote_slots.push_back(std::make_unique<QuoteSlot>());
            index.emplace(all[i].symbol, i);
        }
    }

    std::optional<std::size_t> position(const std::string& upper_symbol) const {
        const auto it = index.find(upper_symbol);
        return it == index.end() ? std::nullopt : std::optional<std::size_t>(it->second);
    }

    const BarSeries* find(const std::string& upper_symbol) const {
        const auto at = position(upper_symbol);
        return at ? series[*at].get() : nullptr;
    }

    // What a quote depends on besides the symbol: the minute of an open session, or else the
    // last closed session.
    static std::int64_t quote_key(const SessionClock& session) {
        // While open the session minute stays far below 1999, so an open key never equals the
        // closed key of the same day. After the close on day D and before the open on D + 1 the
        // key is the same, D * 2000 + 1999, so one document serves the whole night.
        return session.open_now ? session.today * 2000 + session.minute_into_session
                                : last_closed_day(session) * 2000 + 1999;
    }

    // The last day whose session has closed by `now`.
    static DayNumber last_closed_day(const SessionClock& session) {
        // Before or during today's session this is yesterday even if yesterday was a weekend;
        // latest() then goes back to the last bar on or before it.
        return session.closed_for_today ? session.today : session.today - 1;
    }

    // While open, a quote needs a bar dated today, and as_of is floored to the minute to match the
    // cache key. When closed, the price is the last close and as_of is that day's closing instant
    // in UTC.
    std::optional<Quote> quote_of(const BarSeries& s, const SessionClock& session, TimePoint now) const {
        const Instrument& inst = s.instrument();
        Quote q;
        q.symbol = inst.symbol;
        q.name = inst.name;
        q.exchange = inst.exchange;
        q.sector = inst.sector;
        if (session.open_now) {
            const auto today = s.latest(session.today);
            if (!today || today->bar.day != session.today)
                return std::nullopt;
            q.price = s.intraday_price(today->bar, session.minute_into_session, session.session_minutes);
            q.prev_close = today->prev_close;
            q.as_of = iso_utc(std::chrono::floor<std::chrono::minutes>(now));
            q.market_open = true;
        } else {
            const auto last = s.latest(last_closed_day(session));
            if (!last)
                return std::nullopt;
            q.price = last->bar.c;
            q.prev_close = last->prev_close;
            q.as_of = iso_utc(eastern_to_utc(last->bar.day, close_minute(last->bar.day)));
        }
        q.change = round_hundredths(q.price - q.prev_close);
        q.change_pct = round_hundredths((q.price / q.prev_close - 1) * 100);
        return q;
    }

    nlohmann::json quote_entry(const std::string& symbol, const SessionClock& session, TimePoint now) const {
        // Order matters: shape first, then the universe, then the cache. The two refusals here are
        // not cached; "no_data" is.
        if (!well_formed_symbol(symbol))
            return QuoteRefusal{symbol, "invalid_symbol"};
        const auto at = position(symbol);
        if (!at)
            return QuoteRefusal{symbol, "unsupported_exchange"};
        QuoteSlot& slot = *quote_slots[*at];
        const std::int64_t key = quote_key(session);
        {
            std::lock_guard lock(slot.mutex);
            if (slot.key == key)
                return *slot.document;
        }
        // The lock is not held while building, so two threads that miss together both build a
        // document and the later store stays.
        const auto q = quote_of(*series[*at], session, now);
        // A clock before the market's first day has nothing to quote.
        auto document = std::make_shared<const nlohmann::json>(
            q ? nlohmann::json(*q) : nlohmann::json(QuoteRefusal{symbol, "no_data"}));
        std::lock_guard lock(slot.mutex);
        slot.key = key;
        slot.document = document;
        return *document;
    }
};

// The destructor is defaulted here, where Impl is complete, as unique_ptr<Impl> requires.
Market::Market(std::uint64_t seed) : m_impl(std::make_unique<Impl>(seed)) {}
Market::~Market() = default;

nlohmann::json Market::calendar(TimePoint now) const {
    return market_calendar(now);
}

nlohmann::json Market::indices(TimePoint now) const {
    const SessionClock session = session_clock(now);
    nlohmann::json out = nlohmann::json::object();
    // All four use one session snapshot; one missing from the universe comes back as a refusal
    // entry.
    for (const char* symbol : {"SPY", "QQQ", "DIA", "IWM"})
        out[symbol] = m_impl->quote_entry(symbol, session, now);
    return out;
}

// The raw length is checked before splitting and the count after duplicates are removed. One
// session_clock serves every symbol, so all quotes share the same minute.
Result<nlohmann::json> Market::quotes(std::string_view symbols, TimePoint now) const {
    if (symbols.size() > 4096)
        return query_error("symbols", "The symbol list is too long.");
    const std::vector<std::string> list = split_symbols(symbols);
    if (list.empty())
        return query_error("symbols", "Give at least one symbol.");
    if (list.size() > max_quote_symbols)
        return query_error("symbols",
                           "At most " + std::to_string(max_quote_symbols) + " symbols per request.");
    const SessionClock session = session_clock(now);
    nlohmann::json out = nlohmann::json::object();
    for (const std::string& symbol : list)
        out[symbol] = m_impl->quote_entry(symbol, session, now);
    return out;
}

Result<nlohmann::json> Market::history(std::string_view symbol, std::string_view range, TimePoint now) const {
    const std::string upper = upper_case(symbol);
    const BarSeries* s = m_impl->find(upper);
    // Only a well-formed symbol is echoed in the message.
    if (!s)
        return area_error(ErrorKind::not_found,
                          well_formed_symbol(upper) ? "Unknown symbol: " + upper : "Unknown symbol.");
    if (range.empty())
        range = "1y";
    const auto rule = std::find_if(std::begin(range_rules), std::end(range_rules),
                                   [&](const RangeRule& r) { return range == r.id; });
    if (rule == std::end(range_rules))
        return query_error("range", "range must be one of " + range_list() + ".");

    const SessionClock session = session_clock(now);
    // Ending at the last closed day keeps a session in progress out of the bars.
    const DayNumber through = Impl::last_closed_day(session);
    std::vector<Bar> bars;
    const std::string_view id = rule->id;
    if (id == "max") {
        bars = s->between(market_epoch, through);
    } else if (id == "5d") {
        // 21 calendar days back hold at least five trading days even across holiday stretches;
        // only the last five are kept.
        bars = s->between(through - 21, through);
        if (bars.size() > 5)
            bars.erase(bars.begin(), bars.end() - 5);
    } else if (id == "ytd") {
        bars = s->between(day_number(civil_date(session.today).year, 1, 1), through);
    } else {
        // The start counts back from today, not from `through`.
        bars = s->between(months_before(session.today, rule->months), through);
    }
    return nlohmann::json{{"symbol", upper}, {"range", id}, {"interval", "1d"}, {"bars", bars}};
}

bool Market::has_symbol(std::string_view symbol) const {
    return m_impl->find(upper_case(symbol)) != nullptr;
}

std::span<const Instrument> Market::instruments() {
    return universe();
}

// Unlike quote_entry, this neither checks the symbol's shape nor uses the quote cache.
std::optional<Quote> Market::quote(std::string_view symbol, TimePoint now) const {
    const BarSeries* s = m_impl->find(upper_case(symbol));
    if (!s)
        return std::nullopt;
    return m_impl->quote_of(*s, session_clock(now), now);
}

std::optional<std::vector<Bar>> Market::daily_bars(std::string_view symbol, TimePoint now,
                                                   DayNumber from) const {
    const BarSeries* s = m_impl->find(upper_case(symbol));
    if (!s)
        return std::nullopt;
    // A `from` before the epoch is raised to it.
    return s->between(std::max(from, market_epoch), Impl::last_closed_day(session_clock(now)));
}

} // namespace selmora::demo::market
