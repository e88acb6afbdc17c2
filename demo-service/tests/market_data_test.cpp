/*
 * Checks the Market's synthetic daily bars and the JSON documents built from them: the instrument
 * universe, that every bar is possible, determinism per seed, that past bars stay fixed as the
 * clock moves and under threads, history ranges, quote and index documents, and the intraday price
 * path. Each test builds a Market from an integer seed and passes an explicit instant, mostly
 * a_sunday, so answers from Markets with the same seed can be compared directly. The ok and
 * refused helpers unwrap a Result variant and turn the unexpected alternative into a non-fatal
 * test failure rather than an exception. Instants and day numbers come from utc and date in the
 * test clock header.
 */
#include "market/market.hpp"
#include "market_test_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace selmora::demo::market {
namespace {

using testing::date;
using testing::utc;

// Unwraps a successful Result. On an AreaError it records a failure showing the error kind as an
// integer and the dumped detail, then returns a null JSON value so the calling test keeps running.
nlohmann::json ok(Result<nlohmann::json> r) {
    if (auto* error = std::get_if<AreaError>(&r)) {
        ADD_FAILURE() << "refused " << static_cast<int>(error->kind) << ": " << error->detail.dump();
        return nullptr;
    }
    return std::get<nlohmann::json>(std::move(r));
}

// The mirror of ok: returns the AreaError when the call was refused. If the call was accepted, it
// records a failure showing at most the first 200 characters of the dumped answer and returns a
// default-constructed AreaError, which the caller's expectations then check.
AreaError refused(Result<nlohmann::json> r) {
    if (auto* error = std::get_if<AreaError>(&r))
        return *error;
    ADD_FAILURE() << "accepted: " << std::get<nlohmann::json>(r).dump().substr(0, 200);
    return {};
}

// No session is open at this instant, so every series asked for at it must end on the Friday
// before, 2026-12-11.
const auto a_sunday = utc("2026-12-13T15:00:00Z");

TEST(MarketData, UniverseCoversTheIndexFundsDefaultsAndLargeStocks) {
    std::set<std::string> symbols;
    int stocks = 0;
    for (const Instrument& i : Market::instruments()) {
        EXPECT_TRUE(symbols.insert(i.symbol).second) << "duplicate " << i.symbol;
        EXPECT_FALSE(i.name.empty() || i.exchange.empty() || i.sector.empty()) << i.symbol;
        // The comparison converts to 0 or 1, so this counts the stocks.
        stocks += i.kind == "stock";
    }
    // The four index funds and a handful of large stocks must be present by symbol.
    for (const char* s : {"SPY", "QQQ", "DIA", "IWM", "AAPL", "MSFT", "NVDA", "JPM", "COST"})
        EXPECT_TRUE(symbols.count(s)) << s;
    // The universe must hold at least 68 stocks.
    EXPECT_GE(stocks, 5 + 63);
}

// Every bar of every symbol, over the whole series: possible values, trading days only, and
// at least ten years of them.
TEST(MarketData, EveryBarOfEverySymbolIsPossible) {
    const Market market(7);
    for (const Instrument& inst : Market::instruments()) {
        SCOPED_TRACE(inst.symbol);
        const auto bars = market.daily_bars(inst.symbol, a_sunday);
        ASSERT_TRUE(bars);
        // 10 × 250 = 2500 bars, about ten years at roughly 250 trading days a year.
        ASSERT_GE(bars->size(), 10u * 250u);
        EXPECT_EQ(format_date(bars->back().day), "2026-12-11");
        DayNumber previous = 0;
        double previous_close = 0;
        for (const Bar& b : *bars) {
            ASSERT_TRUE(is_trading_day(b.day)) << format_date(b.day);
            // Strictly increasing days rule out duplicate and out-of-order bars.
            ASSERT_GT(b.day, previous);
            ASSERT_GT(b.l, 0) << format_date(b.day);
            ASSERT_GE(b.h, std::max(b.o, b.c)) << format_date(b.day);
            ASSERT_LE(b.l, std::min(b.o, b.c)) << format_date(b.day);
            ASSERT_GT(b.v, 0);
            // Scaling by 100, rounding and scaling back must reproduce the close exactly. For
            // example, 123.45 survives the round trip, while 123.456 becomes 123.46 and fails.
            ASSERT_EQ(std::round(b.c * 100) / 100, b.c); // whole cents
            if (previous_close > 0) {
                // A daily log return under 0.5 caps a move at about a 65% rise or a 39% fall,
                // since e^0.5 ≈ 1.65 and e^-0.5 ≈ 0.61.
                ASSERT_LT(std::abs(std::log(b.c / previous_close)), 0.5) << format_date(b.day);
            }
            previous = b.day;
            previous_close = b.c;
        }
    }
}

// Two Markets with seed 42 must agree on the whole history and on the indices. Seed 43 is compared
// only on the bars field, which must differ.
TEST(MarketData, SameSeedSameBarsOtherSeedOtherBars) {
    const Market a(42), b(42), c(43);
    const auto history = [&](const Market& m, const char* symbol) {
        return ok(m.history(symbol, "max", a_sunday));
    };
    for (const char* symbol : {"SPY", "AAPL", "BRK.B"}) {
        EXPECT_EQ(history(a, symbol), history(b, symbol)) << symbol;
        EXPECT_NE(history(a, symbol).at("bars"), history(c, symbol).at("bars")) << symbol;
    }
    EXPECT_EQ(a.indices(a_sunday), b.indices(a_sunday));
    EXPECT_NE(a.indices(a_sunday), c.indices(a_sunday));
}

// Past bars never change as the clock moves, whatever order and threads ask in.
TEST(MarketData, PastBarsStayPutAsTheClockMovesAndCallsInterleave) {
    // The two Markets ask for the same two instants in opposite orders. Any state a Market carried
    // from one call to the next would therefore show up as a difference between them.
    const auto early = utc("2024-06-03T21:00:00Z"), late = utc("2031-02-03T21:00:00Z");
    const Market forward(5), backward(5), threaded(5);
    const auto fwd_early = forward.daily_bars("NVDA", early);
    const auto fwd_late = forward.daily_bars("NVDA", late);
    const auto bwd_late = backward.daily_bars("NVDA", late);
    const auto bwd_early = backward.daily_bars("NVDA", early);
    ASSERT_TRUE(fwd_early && fwd_late && bwd_late && bwd_early);
    // At 21:00 UTC the session has closed, so that day's own bar already ends the series.
    EXPECT_EQ(format_date(fwd_early->back().day), "2024-06-03");
    EXPECT_EQ(ok(forward.history("NVDA", "max", late)), ok(backward.history("NVDA", "max", late)));
    ASSERT_GT(fwd_late->size(), fwd_early->size());
    // Every bar of the shorter early series must equal, field by field, the bar at the same index
    // of the late series. So later calls neither rewrite nor shift earlier bars.
    for (std::size_t i = 0; i < fwd_early->size(); ++i) {
        const Bar &x = (*fwd_early)[i], &y = (*fwd_late)[i];
        ASSERT_TRUE(x.day == y.day && x.o == y.o && x.h == y.h && x.l == y.l && x.c == y.c && x.v == y.v)
            << format_date(x.day);
    }

    // Eight threads share one Market, with odd threads asking at the late instant and even threads
    // at the early one. Each answer must equal what the single-threaded forward Market gives for
    // the same range and instant.
    std::vector<nlohmann::json> answers(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < answers.size(); ++t)
        threads.emplace_back(
            [&, t] { answers[t] = ok(threaded.history("NVDA", "10y", t % 2 ? late : early)); });
    for (auto& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < answers.size(); ++t)
        EXPECT_EQ(answers[t], ok(forward.history("NVDA", "10y", t % 2 ? late : early))) << t;
}

// Computes the correlation of daily log returns from 2016 on, without subtracting means. It must
// show a shared market factor, yet stay below 0.95 so the stock does not simply track the fund.
TEST(MarketData, StocksMoveWithTheMarket) {
    const Market market(3);
    const auto spy = *market.daily_bars("SPY", a_sunday, date("2016-01-01"));
    const auto jpm = *market.daily_bars("JPM", a_sunday, date("2016-01-01"));
    // Both series follow the same trading calendar, so equal sizes let index i name the same day
    // in each.
    ASSERT_EQ(spy.size(), jpm.size());
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 1; i < spy.size(); ++i) {
        const double x = std::log(spy[i].c / spy[i - 1].c), y = std::log(jpm[i].c / jpm[i - 1].c);
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    const double correlation = sxy / std::sqrt(sxx * syy);
    EXPECT_GT(correlation, 0.2);
    EXPECT_LT(correlation, 0.95);
}

TEST(MarketData, HistoryRangesCountBackFromTheLastClosedSession) {
    const Market market(1);
    // ytd is pinned to exactly 238 bars from 2026-01-02, 5y_daily matches 5y, max starts at the
    // first session of 2000, and an empty range gives the 1y window. The other windows allow for
    // weekends and holidays.
    const struct {
        const char* range;
        std::size_t min_bars, max_bars;
        const char* first_on_or_after;
    } cases[] = {
        {"5d", 5, 5, "2026-12-07"},
        {"1mo", 19, 23, "2026-11-13"},
        {"3mo", 60, 66, "2026-09-13"},
        {"6mo", 122, 130, "2026-06-13"},
        {"ytd", 238, 238, "2026-01-02"},
        {"1y", 248, 254, "2025-12-13"},
        {"2y", 498, 505, "2024-12-13"},
        {"5y", 1250, 1262, "2021-12-13"},
        {"5y_daily", 1250, 1262, "2021-12-13"},
        {"10y", 2510, 2522, "2016-12-13"},
        {"max", 6700, 6800, "2000-01-03"},
        {"", 248, 254, "2025-12-13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        // The symbol is asked in lower case, and the answer must carry it upper-cased.
        const nlohmann::json answer = ok(market.history("aapl", c.range, a_sunday));
        EXPECT_EQ(answer.at("symbol"), "AAPL");
        const auto& bars = answer.at("bars");
        EXPECT_GE(bars.size(), c.min_bars);
        EXPECT_LE(bars.size(), c.max_bars);
        // ISO dates order correctly as strings, so this lexical comparison checks the first bar
        // falls on or after the bound.
        EXPECT_GE(bars.front().at("t").get<std::string>(), c.first_on_or_after);
        EXPECT_EQ(bars.back().at("t"), "2026-12-11");
        EXPECT_EQ(bars.front().size(), 6u); // t, o, h, l, c, v
    }
}

// An unknown symbol is not_found with the symbol echoed back. A bad range is invalid, with a
// validation-style detail array located at query.range whose message lists the allowed ranges.
TEST(MarketData, HistoryRefusals) {
    const Market market(1);
    const AreaError unknown = refused(market.history("ZZZZ", "1y", a_sunday));
    EXPECT_EQ(unknown.kind, ErrorKind::not_found);
    EXPECT_EQ(unknown.detail, "Unknown symbol: ZZZZ");
    // A 500-character symbol gets a generic message and is not echoed back.
    EXPECT_EQ(refused(market.history(std::string(500, 'x'), "1y", a_sunday)).detail, "Unknown symbol.");

    const AreaError range = refused(market.history("SPY", "7w", a_sunday));
    EXPECT_EQ(range.kind, ErrorKind::invalid);
    ASSERT_TRUE(range.detail.is_array());
    EXPECT_EQ(range.detail[0].at("loc"), (nlohmann::json{"query", "range"}));
    EXPECT_NE(range.detail[0].at("msg").get<std::string>().find("1mo"), std::string::npos);
    EXPECT_EQ(range.detail[0].at("type"), "value_error");
}

// The list is split on commas, entries are trimmed, empty entries are skipped and symbols are
// upper-cased. A well-formed unknown symbol is marked unsupported_exchange, and a malformed one
// invalid_symbol.
TEST(MarketData, QuotesSplitTheListAndMarkWhatTheyCannotQuote) {
    const Market market(1);
    const nlohmann::json q = ok(market.quotes(" aapl,, msft  ,nvda, AAPL ,ZZZZ,$$$,", a_sunday));
    EXPECT_EQ(q.size(), 5u); // AAPL asked twice, once in lower case
    for (const char* s : {"AAPL", "MSFT", "NVDA"}) {
        SCOPED_TRACE(s);
        ASSERT_TRUE(q.contains(s));
        EXPECT_EQ(q[s].at("exchange"), "NASDAQ");
        EXPECT_GT(q[s].at("price").get<double>(), 0);
        EXPECT_FALSE(q[s].contains("error"));
    }
    EXPECT_EQ(q.at("ZZZZ").at("error"), "unsupported_exchange");
    EXPECT_FALSE(q.at("ZZZZ").contains("price"));
    EXPECT_EQ(q.at("$$$").at("error"), "invalid_symbol");

    // Undecodable bytes from the query must not make the answer unserialisable.
    const nlohmann::json odd = ok(market.quotes("spy \xff\xfe\x80", a_sunday));
    EXPECT_NO_THROW(odd.dump());
    // The refused entry is keyed by question marks, not by the raw bytes from the query.
    EXPECT_EQ(odd.at("???").at("error"), "invalid_symbol");

    // These inputs are refused: an empty list, a list of blanks and commas only, 51 symbols (one
    // over the limit of 50), and a 5000-character string. Each must be invalid, with a message
    // located at query.symbols.
    const struct {
        std::string symbols;
        const char* says;
    } refusals[] = {
        {"", "at least one"},
        {" , ,, ", "at least one"},
        {[] {
             std::string many;
             // Builds S0, through S50, which is 51 distinct entries with a trailing comma.
             for (int i = 0; i < 51; ++i)
                 many += "S" + std::to_string(i) + ",";
             return many;
         }(),
         "At most 50"},
        {std::string(5000, 'A'), "too long"},
    };
    for (const auto& r : refusals) {
        const AreaError e = refused(market.quotes(r.symbols, a_sunday));
        EXPECT_EQ(e.kind, ErrorKind::invalid);
        ASSERT_TRUE(e.detail.is_array()) << e.detail.dump();
        EXPECT_EQ(e.detail[0].at("loc"), (nlohmann::json{"query", "symbols"}));
        EXPECT_NE(e.detail[0].at("msg").get<std::string>().find(r.says), std::string::npos)
            << e.detail.dump();
    }
}

// The indices document must hold exactly the four funds. Each fund's price is the last close of a
// series starting 2026-12-01, and prev_close is the close of the bar before it.
TEST(MarketData, IndicesQuoteTheFourFundsAgainstTheirPreviousClose) {
    const Market market(1);
    const nlohmann::json idx = market.indices(a_sunday);
    ASSERT_EQ(idx.size(), 4u);
    for (const char* s : {"SPY", "QQQ", "DIA", "IWM"}) {
        SCOPED_TRACE(s);
        const auto bars = *market.daily_bars(s, a_sunday, date("2026-12-01"));
        const nlohmann::json& q = idx.at(s);
        EXPECT_EQ(q.at("price"), bars.back().c); // Friday's close on a Sunday
        EXPECT_EQ(q.at("prev_close"), bars[bars.size() - 2].c);
        const double percent = (bars.back().c / bars[bars.size() - 2].c - 1) * 100;
        // The 0.006 tolerance allows change_pct to be rounded to two decimals. For example, a true
        // 1.2345 reported as 1.23 differs by 0.0045.
        EXPECT_NEAR(q.at("change_pct").get<double>(), percent, 0.006); // percent units, two decimals
        EXPECT_FALSE(q.at("market_open").get<bool>());
    }
    EXPECT_EQ(idx.at("SPY").at("exchange"), "NYSE Arca");

    // Figures travel as short decimals, not binary noise such as 0.35000000000000003.
    for (const Instrument& i : Market::instruments()) {
        // 17:10 UTC on that Tuesday falls inside the session, so these quotes use the intraday
        // price path.
        const nlohmann::json q = *market.quote(i.symbol, utc("2026-12-15T17:10:00Z"));
        // A dumped number of at most 8 characters, such as -12.34 or 1234.56, rules out long
        // binary expansions.
        for (const char* field : {"price", "prev_close", "change", "change_pct"})
            EXPECT_LE(q.at(field).dump().size(), 8u) << i.symbol << " " << field << " " << q.at(field).dump();
    }
}

// During the session the price walks from the day's open to its close, fixed within a minute;
// before the open it is the last close, and after the close today's bar joins the history.
TEST(MarketData, LastPriceMovesWithTheClockDuringTheSession) {
    const Market market(9);
    const auto price = [&](const char* when) { return market.quote("MSFT", utc(when))->price; };
    // Asked for after Tuesday's close, starting 2026-12-14, the series holds exactly Monday and
    // Tuesday, which are the reference bars for the session checks.
    const auto today = *market.daily_bars("MSFT", utc("2026-12-15T22:00:00Z"), date("2026-12-14"));
    ASSERT_EQ(today.size(), 2u);
    const Bar &monday = today[0], &tuesday = today[1];

    EXPECT_EQ(price("2026-12-15T14:00:00Z"), monday.c); // 09:00 ET, before the open
    // Before the open, change_pct compares Monday's close with the session before it. rbegin()[1]
    // is the second-to-last bar as seen at 14:00 UTC. The percentage is the ratio minus one, times
    // 10000, rounded, then divided by 100, which gives two decimals.
    EXPECT_EQ(
        market.quote("MSFT", utc("2026-12-15T14:00:00Z"))->change_pct,
        std::round((monday.c / market.daily_bars("MSFT", utc("2026-12-15T14:00:00Z"))->rbegin()[1].c - 1) *
                   10000) /
            100);
    // 14:30 UTC is the open, where the price equals Tuesday's open. 21:00 UTC is the close, where
    // it equals Tuesday's close.
    EXPECT_EQ(price("2026-12-15T14:30:00Z"), tuesday.o);
    EXPECT_EQ(price("2026-12-15T21:00:00Z"), tuesday.c);
    EXPECT_EQ(price("2026-12-15T17:10:05Z"), price("2026-12-15T17:10:55Z"));

    std::set<double> seen;
    // Samples every 5 minutes across the 390-minute session, 78 samples in all. Each sample must
    // be open, lie within Tuesday's low–high range and be measured against Monday's close. More
    // than 20 distinct prices show that the walk really moves.
    for (int minute = 0; minute < 390; minute += 5) {
        const auto at = utc("2026-12-15T14:30:00Z") + std::chrono::minutes(minute);
        const Quote q = *market.quote("MSFT", at);
        ASSERT_TRUE(q.market_open);
        ASSERT_GE(q.price, tuesday.l);
        ASSERT_LE(q.price, tuesday.h);
        ASSERT_EQ(q.prev_close, monday.c);
        seen.insert(q.price);
    }
    EXPECT_GT(seen.size(), 20u);

    // The quotes call keeps the last document per symbol; it must follow the clock both ways.
    for (const char* when :
         {"2026-12-15T15:00:00Z", "2026-12-15T15:01:00Z", "2026-12-15T21:30:00Z", "2026-12-15T15:00:30Z",
          "2026-12-15T14:30:20Z", "2026-12-15T13:00:00Z", "2026-12-15T15:01:59Z"}) {
        // The instants jump forward and back, including before the open and after the close. A
        // stored document that ignored the clock would therefore return a stale price here.
        const nlohmann::json q = ok(market.quotes("msft", utc(when))).at("MSFT");
        EXPECT_EQ(q.at("price"), price(when)) << when;
        EXPECT_EQ(q.at("market_open"), market.quote("MSFT", utc(when))->market_open) << when;
    }

    // 19:00 UTC is mid-session and 21:00 UTC is the close, the first of these two instants at
    // which the 2026-12-15 bar appears in the history.
    const auto during = ok(market.history("MSFT", "1mo", utc("2026-12-15T19:00:00Z")));
    const auto after = ok(market.history("MSFT", "1mo", utc("2026-12-15T21:00:00Z")));
    EXPECT_EQ(during.at("bars").back().at("t"), "2026-12-14");
    EXPECT_EQ(after.at("bars").back().at("t"), "2026-12-15");
}

} // namespace
} // namespace selmora::demo::market
