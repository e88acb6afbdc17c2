/*
 * Turns simulated daily bars into dated news stories. generate walks each trading day, works out
 * per-stock session figures, and writes earnings, move, 52-week and recap stories; it then writes
 * market, wrap and overseas-region stories from the SPY and QQQ funds. Writer supplies draws keyed
 * by seed, subject, tag and day, clamps publication times, and builds ids and links. recent keeps
 * the last few generated spans in a cache under a mutex, and set_link_base empties that cache.
 * story checks an id's shape, regenerates that one day and returns the match.
 */
#include "news/wire.hpp"

#include "common/clock.hpp"
#include "news/tone.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace selmora::demo::news {
namespace {

using market::Bar;
using market::DayNumber;

constexpr std::array<std::string_view, 5> outlet_order = {outlet_wire, outlet_markets, outlet_europe,
                                                          outlet_asia, outlet_emerging};

// Tags that keep the wire's draws apart from the market's own.
enum : std::uint64_t {
    // Each tag is mixed into a draw's key together with the seed, subject and day, so a stock's
    // cause and minute on the same day come from different keys. The later tags follow
    // consecutively from the first.
    tag_story_cause = 0x4e455753,
    tag_story_minute,
    tag_region_move,
    tag_region_theme,
};

// Enough sessions behind the first story's day for a 52-week high and a 3-month volatility.
constexpr DayNumber history_days = 400;
// history_days counts calendar days before the first requested day. The other three are session
// counts used as bar indices, and a stock with fewer than 63 sessions before the day is skipped.
constexpr std::size_t lookback_52w = 252, lookback_volatility = 63, fresh_high_sessions = 5;

// snprintf truncates to the 64-byte buffer and always null-terminates it; that is ample for the
// single number each format prints.
std::string printf_text(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}
// Prints the magnitude only, so −0.0234 becomes "2.3%"; callers put the direction into words such
// as "up", "down" or "sinks".
std::string pct(double fraction) {
    return printf_text("%.1f%%", std::abs(fraction) * 100);
}
std::string money(double value) {
    return printf_text("$%.2f", value);
}
// Drops the dashes from the formatted date, so the id begins with the eight digits that story()
// parses back into a day.
std::string compact_date(DayNumber day) {
    std::string text = market::format_date(day);
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
}
// Lower-cases capitals and maps '.' and '-' to '_', so "ABC.D" becomes "abc_d". This keeps the id
// inside the lower-case letters, digits, '-' and '_' that story() accepts.
std::string id_subject(std::string_view symbol) {
    std::string out;
    for (char ch : symbol)
        out += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch | 0x20) : (ch == '.' || ch == '-') ? '_' : ch;
    return out;
}

struct Stock {
    const market::Instrument* instrument;
    std::vector<Bar> bars;
};

// What one stock did on the session at index i of its bars (i ≥ 1).
struct Session {
    double change = 0;   // close to close, as a fraction
    double gap = 0;      // open against the previous close
    double daily_sd = 0; // of log returns over the 63 sessions before
    double volume_ratio = 1;
    double dist_high = 0; // close against the 52-week closing high, fraction ≤ 0
    bool fresh_high = false;
    bool fresh_low = false;
};

// True when the close at i is strictly above (or below) every close of the 252 sessions before it.
// A tie fails, and an index with fewer than 252 sessions behind it never counts.
bool closing_extreme(const std::vector<Bar>& bars, std::size_t i, bool high) {
    if (i < lookback_52w)
        return false;
    for (std::size_t k = i - lookback_52w; k < i; ++k)
        if (high ? bars[k].c >= bars[i].c : bars[k].c <= bars[i].c)
            return false;
    return true;
}

Session session_at(const std::vector<Bar>& bars, std::size_t i) {
    Session s;
    const Bar& today = bars[i];
    const Bar& before = bars[i - 1];
    s.change = today.c / before.c - 1;
    s.gap = today.o / before.c - 1;
    // The window is the 63 sessions before i, or sessions 1 to i−1 when fewer exist; starting at 1
    // keeps bars[k − 1] in range.
    const std::size_t from = i > lookback_volatility ? i - lookback_volatility : 1;
    double sum = 0, squares = 0, volume = 0;
    for (std::size_t k = from; k < i; ++k) {
        const double r = std::log(bars[k].c / bars[k - 1].c);
        sum += r;
        squares += r * r;
        volume += static_cast<double>(bars[k].v);
    }
    const auto n = static_cast<double>(i - from);
    if (n >= 2)
        s.daily_sd = std::sqrt(std::max(0.0, (squares - sum * sum / n) / (n - 1)));
    // With no volume in the window, the ratio keeps its default of 1 instead of dividing by zero.
    // Positive volume means the loop ran, so n is at least 1.
    if (volume > 0)
        s.volume_ratio = static_cast<double>(today.v) / (volume / n);
    // Today's close is part of the maximum, so dist_high is 0 on a new high and never positive; a
    // close of 90 under a high of 100 gives −0.1.
    double high = today.c;
    for (std::size_t k = i >= lookback_52w ? i - lookback_52w : 0; k < i; ++k)
        high = std::max(high, bars[k].c);
    s.dist_high = today.c / high - 1;
    // A fresh extreme is a strict 52-week closing extreme where none of the previous five sessions
    // was one. A run of consecutive new highs therefore reports only its first day.
    for (bool want_high : {true, false}) {
        if (!closing_extreme(bars, i, want_high))
            continue;
        bool fresh = true;
        for (std::size_t back = 1; back <= fresh_high_sessions && back < i; ++back)
            fresh = fresh && !closing_extreme(bars, i - back, want_high);
        (want_high ? s.fresh_high : s.fresh_low) = fresh;
    }
    return s;
}

// Holds the seed and link base for one generate call and turns them into draws, clamped
// publication times and finished stories.
class Writer {
  public:
    Writer(std::uint64_t seed, std::string_view link_base) : m_seed(seed), m_link_base(link_base) {}

    // A new stream is built from a key of the seed, the subject's symbol key, the tag and the day,
    // and only its first uniform value is used.
    double draw(std::uint64_t tag, std::string_view subject, DayNumber day) const {
        return market::Stream(
                   market::mix_key(m_seed, market::symbol_key(subject), tag, static_cast<std::uint64_t>(day)))
            .uniform();
    }

    // The UTC instant of a minute of the day's session, held between the open and the close.
    TimePoint at_minute(DayNumber day, int minute) const {
        const int close = market::close_minute(day);
        // Clamping keeps any computed minute inside the open–close range, whatever offset a caller
        // adds, before it is converted from Eastern time to UTC.
        return market::eastern_to_utc(day, std::clamp(minute, market::session_open_minute, close));
    }

    Story make(DayNumber day, std::string kind, std::string region, std::string symbol, std::string subject,
               std::string title, std::string summary, std::string body, std::string_view source,
               TimePoint at) const {
        Story s;
        // Order matters here: the id reads kind, and the score reads title, before either is moved
        // from.
        s.id = compact_date(day) + "-" + kind + "-" + subject;
        s.kind = std::move(kind);
        s.region = std::move(region);
        s.symbol = std::move(symbol);
        // The score comes from the title alone, so the summary and body never change a story's
        // tone.
        s.score = tone_of(title).score;
        s.title = std::move(title);
        s.summary = std::move(summary);
        s.body = std::move(body);
        s.source = std::string(source);
        s.published_at = at;
        s.published = format_iso_datetime(at);
        // The link ends with the id, the same string that story() looks up.
        s.link = m_link_base + std::string(Wire::story_path_prefix) + s.id;
        return s;
    }

  private:
    std::uint64_t m_seed;
    std::string m_link_base;
};

// A change of exactly zero reads as "up".
const char* up_down(double x) {
    return x >= 0 ? "up" : "down";
}

std::string stock_summary(const market::Instrument& inst, const Bar& bar, const Session& s) {
    std::string text = inst.name + " (" + inst.symbol + ") closed at " + money(bar.c) + " on " +
                       market::format_date(bar.day) + ", " + up_down(s.change) + " " + pct(s.change) +
                       " on the day";
    // The gap clause appears only when the open was at least 1% from the previous close.
    if (std::abs(s.gap) >= 0.01)
        text += ", after opening " + pct(s.gap) + (s.gap > 0 ? " above" : " below") + " the previous close";
    text += ". Volume ran at " + printf_text("%.1f", s.volume_ratio) + " times its three-month average.";
    return text;
}

std::string stock_body(const std::string& summary, const Session& s) {
    std::string text = summary + "\n\n";
    // A close within 0.05% of the 52-week high is worded as being the high itself.
    if (s.dist_high >= -0.0005)
        text += "The close is the highest of the past 52 weeks.";
    else
        text += "The stock stands " + pct(s.dist_high) + " below its highest close of the past 52 weeks.";
    text += " A typical day over the past three months moved it " + pct(s.daily_sd) + ".";
    return text;
}

constexpr std::string_view desk_note =
    "Written by the Selmora wire from the service's simulated market data; not investment advice.";

} // namespace

Headline headline_of(const Story& story) {
    return Headline{story.title, story.source, story.published, story.score, story.symbol, story.link};
}

std::span<const std::string_view> outlets() {
    return outlet_order;
}

// Trailing slashes are trimmed, so a base given with or without a final '/' builds the same links.
Wire::Wire(const market::Market& market, std::uint64_t seed, std::string link_base)
    : m_market(market), m_seed(seed), m_link_base(std::move(link_base)) {
    while (!m_link_base.empty() && m_link_base.back() == '/')
        m_link_base.pop_back();
}

// Cached stories hold links built from the old base, so the cache is emptied under the same lock
// that guards it.
void Wire::set_link_base(std::string link_base) {
    while (!link_base.empty() && link_base.back() == '/')
        link_base.pop_back();
    std::lock_guard lock(m_cache_mutex);
    m_link_base = std::move(link_base);
    m_cache.clear();
}

// Strips a leading "The ", then each listed suffix at most once, in list order; "The Acme Holdings
// Corporation" becomes "Acme Holdings". Longer suffixes come before the shorter ones they end
// with, so " and Company" and ", Inc." go whole. A name no longer than a suffix is kept as it is.
std::string Wire::short_name(std::string_view full_name) {
    std::string name(full_name);
    if (name.rfind("The ", 0) == 0)
        name.erase(0, 4);
    for (std::string_view suffix : {" Class A", " Class B", " and Company", ", Inc.", " Inc.",
                                    " Incorporated", " Corporation", " Company", " & Co.", " plc"}) {
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            name.erase(name.size() - suffix.size());
    }
    return name;
}

// Reads each instrument's bars up to now, starting history_days before first so the lookbacks
// reach behind the first day, and writes stories for every trading day from first to last.
std::vector<Story> Wire::generate(DayNumber first, DayNumber last, TimePoint now, bool with_recaps) const {
    const Writer writer(m_seed, m_link_base);
    std::vector<Stock> stocks;
    const std::vector<Bar>* spy = nullptr;
    const std::vector<Bar>* qqq = nullptr;
    std::vector<Stock> funds;
    for (const market::Instrument& inst : market::Market::instruments()) {
        auto bars = m_market.daily_bars(inst.symbol, now, first - history_days);
        if (!bars)
            continue;
        (inst.kind == "stock" ? stocks : funds).push_back(Stock{&inst, std::move(*bars)});
    }
    for (const Stock& f : funds) {
        if (f.instrument->symbol == "SPY")
            spy = &f.bars;
        if (f.instrument->symbol == "QQQ")
            qqq = &f.bars;
    }
    // Finds the bar for a day by binary search, which relies on the bars being sorted by day. A
    // missing day, or the very first bar, gives nullopt, so every index returned has a previous
    // bar for the change.
    const auto index_of = [](const std::vector<Bar>& bars, DayNumber day) -> std::optional<std::size_t> {
        const auto it = std::lower_bound(bars.begin(), bars.end(), day,
                                         [](const Bar& b, DayNumber d) { return b.day < d; });
        if (it == bars.end() || it->day != day || it == bars.begin())
            return std::nullopt;
        return static_cast<std::size_t>(it - bars.begin());
    };

    std::vector<Story> out;
    for (DayNumber day = first; day <= last; ++day) {
        if (!market::is_trading_day(day))
            continue;
        const int open = market::session_open_minute, close = market::close_minute(day);
        const int session_length = close - open;
        // Breadth covers only stocks that reach a session below: counted is those with enough
        // history, and advancing is those that closed up.
        int advancing = 0, counted = 0;

        for (const Stock& stock : stocks) {
            const auto at = index_of(stock.bars, day);
            if (!at || *at < lookback_volatility)
                continue;
            const market::Instrument& inst = *stock.instrument;
            const Bar& bar = stock.bars[*at];
            const Session s = session_at(stock.bars, *at);
            ++counted;
            advancing += s.change > 0;
            const std::string name = short_name(inst.name);
            const std::string subject = id_subject(inst.symbol);
            const std::string summary = stock_summary(inst, bar, s);
            const std::string body = stock_body(summary, s) + "\n\n" + std::string(desk_note);
            const double minute_draw = writer.draw(tag_story_minute, inst.symbol, day);
            const double cause = writer.draw(tag_story_cause, inst.symbol, day);
            // A move is big at 3% or three typical days, whichever is larger; a daily_sd of 1.5%
            // sets the bar at 4.5%, while 0.8% leaves it at 3%.
            const bool big = std::abs(s.change) >= std::max(0.03, 3 * s.daily_sd);
            const bool up = s.change > 0;

            // An earnings story needs a big move plus an opening gap of at least 1.5% in the same
            // direction. It is timed just after the open; a minute draw of 0.5 gives open + 8.
            if (big && std::abs(s.gap) >= 0.015 && (s.gap > 0) == up) {
                // Opened far from the last close and kept going: the way a results day trades.
                std::string title;
                if (up)
                    title = name + " jumps " + pct(s.change) + " as quarterly results beat forecasts";
                else if (cause < 0.3)
                    title = name + " sinks " + pct(s.change) + " after results and a guidance cut";
                else
                    title = name + " sinks " + pct(s.change) + " as quarterly results miss forecasts";
                out.push_back(writer.make(
                    day, "earnings", "us", inst.symbol, subject, std::move(title), summary, body, outlet_wire,
                    writer.at_minute(day, open + 1 + static_cast<int>(minute_draw * 14))));
            } else if (big) {
                // Other big moves get a verb by size, with 6% or more reading as surge or tumble.
                // The cause draw may add a reason: for an up move, below 0.3 an upgrade and
                // 0.3–0.5 a contract. For a down move, below 0.25 a downgrade, 0.25–0.4 a probe
                // and 0.4–0.5 a recall; any other draw adds no reason.
                std::string title = name +
                                    (up ? (s.change >= 0.06 ? " shares surge " : " shares jump ")
                                        : (s.change <= -0.06 ? " shares tumble " : " shares slide ")) +
                                    pct(s.change);
                if (up && cause < 0.3)
                    title += " after an analyst upgrade";
                else if (up && cause < 0.5)
                    title += " on a new multiyear contract";
                else if (!up && cause < 0.25)
                    title += " after an analyst downgrade";
                else if (!up && cause < 0.4)
                    title += " as regulators open a probe";
                else if (!up && cause < 0.5)
                    title += " after a product recall";
                // Timed from open + 30 across the session less an hour; in a 390-minute session, a
                // draw of 0.5 gives open + 30 + 165.
                out.push_back(writer.make(
                    day, "move", "us", inst.symbol, subject, std::move(title), summary, body, outlet_wire,
                    writer.at_minute(day,
                                     open + 30 + static_cast<int>(minute_draw * (session_length - 60)))));
            }
            // A stock can get this story as well as an earnings or move story on the same day; the
            // kinds differ, so the ids do too.
            if (s.fresh_high || s.fresh_low) {
                std::string title = s.fresh_high ? name + " hits a 52-week high at " + money(bar.c)
                                                 : name + " falls to a 52-week low at " + money(bar.c);
                // Timed shortly before the close; a draw of 0.5 gives close − 15.
                out.push_back(
                    writer.make(day, s.fresh_high ? "high52" : "low52", "us", inst.symbol, subject,
                                std::move(title), summary, body, outlet_wire,
                                writer.at_minute(day, close - 25 + static_cast<int>(minute_draw * 20))));
            }
            if (with_recaps) {
                // A plain record of the session, worded without judgement: the events above carry the
                // news, and a routine down day should not read as bad news.
                std::string title =
                    std::abs(s.change) < 0.0005
                        ? name + " closes unchanged at " + money(bar.c)
                        : name + " closes " + up_down(s.change) + " " + pct(s.change) + " at " + money(bar.c);
                out.push_back(writer.make(day, "recap", "us", inst.symbol, subject, std::move(title), summary,
                                          body, outlet_wire, writer.at_minute(day, close)));
            }
        }

        // The US market as a whole, from the S&P 500 and Nasdaq 100 funds and the day's breadth.
        const auto spy_at = spy ? index_of(*spy, day) : std::nullopt;
        const auto qqq_at = qqq ? index_of(*qqq, day) : std::nullopt;
        // Market stories need both funds to have a bar, with a previous one, on this day.
        if (spy_at && qqq_at) {
            const std::size_t si = *spy_at, qi = *qqq_at;
            const double r = (*spy)[si].c / (*spy)[si - 1].c - 1;
            const double rq = (*qqq)[qi].c / (*qqq)[qi - 1].c - 1;
            // On a down day, fallers are counted minus advancing, so unchanged stocks are counted
            // among the fallers.
            const std::string breadth = std::to_string(r >= 0 ? advancing : counted - advancing) + " of " +
                                        std::to_string(counted) + " large caps " + (r >= 0 ? "rise" : "fall");
            const std::string summary = "The S&P 500 fund closed " + std::string(up_down(r)) + " " + pct(r) +
                                        " at " + money((*spy)[si].c) + " and the Nasdaq 100 fund " +
                                        up_down(rq) + " " + pct(rq) + " on " + market::format_date(day) +
                                        "; " + std::to_string(advancing) + " of " + std::to_string(counted) +
                                        " large US stocks rose.";
            const std::string body = summary + "\n\n" + std::string(desk_note);
            // The market story needs a 1.2% move in the S&P 500 fund and uses stronger verbs from
            // 3%. The wrap below is written every day.
            if (std::abs(r) >= 0.012) {
                std::string title = r > 0 ? std::string(r >= 0.03 ? "Stocks surge" : "Wall Street rallies") +
                                                " as the S&P 500 gains " + pct(r) + "; " + breadth
                                          : std::string(r <= -0.03 ? "Stocks plunge" : "Stocks tumble") +
                                                " as the S&P 500 drops " + pct(r) + "; " + breadth;
                out.push_back(writer.make(day, "market", "us", "MARKET", "market", std::move(title), summary,
                                          body, outlet_markets, writer.at_minute(day, close - 5)));
            }
            std::string wrap;
            // Moves under 0.1% either way read as little changed, and then only the Nasdaq 100
            // direction is given.
            if (r >= 0.001)
                wrap = "Stocks close higher; S&P 500 gains " + pct(r) + ", Nasdaq 100 " + up_down(rq) + " " +
                       pct(rq);
            else if (r <= -0.001)
                wrap = "Stocks close lower; S&P 500 falls " + pct(r) + ", Nasdaq 100 " + up_down(rq) + " " +
                       pct(rq);
            else
                wrap = "Stocks end little changed; Nasdaq 100 " + std::string(up_down(rq)) + " " + pct(rq);
            out.push_back(writer.make(day, "wrap", "us", "MARKET", "close", std::move(wrap), summary, body,
                                      outlet_markets, writer.at_minute(day, close)));

            // Overseas: each region leans on the US market's day (Asia on the session before, since it
            // trades first) and adds its own move.
            struct RegionRule {
                const char* code;
                const char* subject;
                std::string_view outlet;
                // lean scales the US return that the region follows, and own_sd scales the
                // region's own normal draw.
                double lean;
                double own_sd;
                // When set, the region follows the previous US session instead of the same day.
                bool follows_previous;
                int minute; // after the US open
                std::array<const char*, 4> themes;
            };
            static const RegionRule regions[] = {
                {"europe",
                 "European shares",
                 outlet_europe,
                 0.5,
                 0.008,
                 false,
                 120,
                 {"banks", "automakers", "luxury stocks", "energy shares"}},
                {"asia",
                 "Asian stocks",
                 outlet_asia,
                 0.6,
                 0.009,
                 true,
                 5,
                 {"chipmakers", "exporters", "property developers", "tech stocks"}},
                {"emerging",
                 "Emerging-market stocks",
                 outlet_emerging,
                 0.4,
                 0.011,
                 true,
                 60,
                 {"commodity producers", "banks", "tech stocks", "consumer companies"}},
            };
            // If there is no session before si − 1, previous_r is 0, and a region that follows it
            // moves only by its own draw.
            const double previous_r = si >= 2 ? (*spy)[si - 1].c / (*spy)[si - 2].c - 1 : 0.0;
            for (const RegionRule& region : regions) {
                const std::string key = std::string("region:") + region.code;
                const double u = writer.draw(tag_region_theme, key, day);
                const double z =
                    market::Stream(market::mix_key(m_seed, market::symbol_key(key), tag_region_move,
                                                   static_cast<std::uint64_t>(day)))
                        .normal();
                // For example, Europe on a 1% US day with z = 0.5 gives 0.5 × 0.01 + 0.008 × 0.5 =
                // 0.009, which falls in the rise band as "rise 0.9%".
                const double m = region.lean * (region.follows_previous ? previous_r : r) + region.own_sd * z;
                // The % 4 keeps the index among the four themes even if u * 4 reaches 4.
                const std::string theme = region.themes[static_cast<std::size_t>(u * 4) % 4];
                const std::string subject_text = region.subject;
                std::string title;
                if (m >= 0.012)
                    title = subject_text + " rally " + pct(m) + " as " + theme + " climb";
                else if (m >= 0.003)
                    title = subject_text + " rise " + pct(m) + " as " + theme + " lead gains";
                else if (m <= -0.012)
                    title = subject_text + " slide " + pct(m) + "; " + theme + " lead losses";
                else if (m <= -0.003)
                    title = subject_text + " fall " + pct(m) + " as " + theme + " weigh";
                else
                    title = subject_text + " end little changed; " + theme + " mixed";
                const std::string region_summary =
                    "The regional benchmark closed " + std::string(up_down(m)) + " " + pct(m) + " on " +
                    market::format_date(day) + ", with " + theme + " setting the pace.";
                const std::string region_body =
                    region_summary + "\n\n" +
                    (region.follows_previous
                         ? "The region trades before New York opens and took its lead from "
                           "the previous US session."
                         : "The region's close overlaps the New York morning.") +
                    "\n\n" + std::string(desk_note);
                // Regions have no symbol; their code serves as the region, and as the subject that
                // ends the id.
                out.push_back(writer.make(day, "region", region.code, "", region.code, std::move(title),
                                          region_summary, region_body, region.outlet,
                                          writer.at_minute(day, open + region.minute)));
            }
        }
    }
    // Newest first; stories published at the same instant are ordered by id, so the order does not
    // depend on the order they were written.
    std::sort(out.begin(), out.end(), [](const Story& a, const Story& b) {
        return a.published_at != b.published_at ? a.published_at > b.published_at : a.id < b.id;
    });
    return out;
}

// Covers the last sessions completed trading sessions as of now: today once it has closed,
// otherwise the session before.
std::vector<Story> Wire::recent(TimePoint now, std::size_t sessions, bool with_recaps) const {
    const market::SessionClock clock = market::session_clock(now);
    DayNumber last = clock.closed_for_today ? clock.today : clock.today - 1;
    if (!market::is_trading_day(last))
        last = market::previous_trading_day_before(last);
    DayNumber first = last;
    // Walks back sessions − 1 more trading days, so sessions = 3 spans the last three sessions.
    for (std::size_t k = 1; k < sessions; ++k)
        first = market::previous_trading_day_before(first);
    // Zero sessions, or a span starting too close to the market epoch for the history lookback,
    // gives no stories.
    if (sessions == 0 || first < market::market_epoch + history_days)
        return {};
    {
        // The cache is searched under the lock, but generation runs with the lock released, so
        // other callers are not blocked meanwhile.
        std::lock_guard lock(m_cache_mutex);
        for (const Span& span : m_cache)
            if (span.first == first && span.last == last && span.with_recaps == with_recaps)
                return *span.stories;
    }
    auto stories = std::make_shared<const std::vector<Story>>(generate(first, last, now, with_recaps));
    std::lock_guard lock(m_cache_mutex);
    // The newest span goes to the front and at most four are kept, dropping from the back; callers
    // receive a copy of the shared vector.
    m_cache.push_front(Span{first, last, with_recaps, stories});
    if (m_cache.size() > 4)
        m_cache.pop_back();
    return *stories;
}

std::optional<Story> Wire::story(std::string_view id, TimePoint now) const {
    // Accepts only ids shaped like generated ones: 12 to 64 characters of lower-case letters,
    // digits, '-' and '_', with eight leading digits and a '-' at index 8.
    if (id.size() < 12 || id.size() > 64 || id[8] != '-')
        return std::nullopt;
    for (char ch : id)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_'))
            return std::nullopt;
    for (std::size_t i = 0; i < 8; ++i)
        if (id[i] < '0' || id[i] > '9')
            return std::nullopt;
    // stoi cannot fail here, since the first eight characters were checked to be digits.
    const int year = std::stoi(std::string(id.substr(0, 4)));
    const int month = std::stoi(std::string(id.substr(4, 2)));
    const int day_of_month = std::stoi(std::string(id.substr(6, 2)));
    if (month < 1 || month > 12 || day_of_month < 1 || day_of_month > 31)
        return std::nullopt;
    // A day of month that does not read back unchanged through day_number and civil_date is
    // rejected, as are non-trading days and days without the history that generate needs.
    const DayNumber day = market::day_number(year, month, day_of_month);
    if (market::civil_date(day).day != day_of_month || !market::is_trading_day(day) ||
        day < market::market_epoch + history_days)
        return std::nullopt;
    const market::SessionClock clock = market::session_clock(now);
    const DayNumber last_closed = clock.closed_for_today ? clock.today : clock.today - 1;
    // Days whose session has not closed as of now are refused.
    if (day > last_closed)
        return std::nullopt;
    // Only that day is regenerated, with recaps, so an id of any kind can match; nothing is cached
    // on this path.
    for (Story& s : generate(day, day, now, true))
        if (s.id == id)
            return std::move(s);
    return std::nullopt;
}

} // namespace selmora::demo::news
