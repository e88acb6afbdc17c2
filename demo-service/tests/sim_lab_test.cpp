// The Sim Lab: made-up markets that depend on their number alone, a strategy that only ever acts
// on bars it has seen, the bounds of a run, and the calls that only operators may make.
#include "service_fixture.hpp"
#include "sim/lab.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace selmora::demo::testing {
namespace {

// Builds a request from only the five fields these tests vary. Every other field keeps whatever
// default SimRequest gives it, so two requests with the same arguments are equal.
sim::SimRequest request(std::uint64_t seed, std::string style = "take_profits", bool park = true,
                        bool filter = false, std::string strategy = "selmora_core") {
    sim::SimRequest r;
    r.seed = seed;
    r.style = std::move(style);
    r.park_idle = park;
    r.market_filter = filter;
    r.strategy = std::move(strategy);
    return r;
}

// Renders a whole run as the JSON text of its document. Comparing two of these strings therefore
// compares every reported field of two runs, byte for byte.
std::string run_text(const sim::SimRequest& r) {
    return sim::run_document(r, sim::simulate(r)).dump();
}

TEST(SimLab, AMarketNumberAlwaysMakesTheSameMarketAndAnotherNumberAnother) {
    const sim::SimRequest seven = request(7);
    // The first run is kept as text so that both the rerun and the seed-8 run are compared against
    // the same bytes.
    const std::string first = run_text(seven);
    EXPECT_EQ(first, run_text(seven)) << "the same request must answer the same bytes";
    EXPECT_NE(first, run_text(request(8)));

    // generate_market takes a seed, a stock count and a number of years: here 12 stocks over 4
    // years, with seeds 7 and 8 differing only in the seed.
    const auto a = sim::generate_market(7, 12, 4), b = sim::generate_market(8, 12, 4);
    ASSERT_EQ(a.stocks.size(), 12u);
    std::set<std::string> symbols;
    for (const auto& s : a.stocks) {
        symbols.insert(s.symbol);
        // Each stock carries the warmup bars plus four years of trading bars, so the series length
        // follows from the years asked for and not from the seed.
        ASSERT_EQ(s.bars.size(), static_cast<std::size_t>(sim::warmup_bars + 4 * sim::bars_per_year));
        // Every bar, warmup included, must be a valid candle: the low is at or below both open and
        // close, the high is at or above both, and the low is strictly positive.
        for (std::size_t i = 0; i < s.bars.size(); ++i)
            ASSERT_TRUE(s.bars.l[i] <= std::min(s.bars.o[i], s.bars.c[i]) &&
                        s.bars.h[i] >= std::max(s.bars.o[i], s.bars.c[i]) && s.bars.l[i] > 0)
                << s.symbol << " bar " << i;
    }
    EXPECT_EQ(symbols.size(), 12u) << "tickers are unique within a market";
    // Comparing the whole close column of the first stock shows that another seed gives another
    // price path, not just other tickers.
    EXPECT_NE(a.stocks[0].bars.c, b.stocks[0].bars.c);
    // The market's length does not reshuffle its stocks: the first four of a bigger market are the same companies.
    const auto small = sim::generate_market(7, 4, 4);
    // Seed 7 with 4 stocks must name the same companies as the first 4 of the 12-stock market, so
    // a smaller count only cuts the list short.
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(small.stocks[k].name, a.stocks[k].name);
}

// Every way of selling, on every strategy: changing the bars after day t changes nothing the bot
// did up to t: the same fills, the same account value each day, the same decisions for t + 1.
TEST(SimLab, DecisionsUseOnlyTheBarsAlreadySeen) {
    // Each row pairs one strategy with a mix of selling style, idle parking and market filter, so
    // each strategy and both styles are covered at least once.
    struct Case {
        std::string strategy, style;
        bool park, filter;
    } cases[] = {{"selmora_core", "take_profits", true, false}, {"selmora_core", "let_run", false, true},
                 {"trend_ema", "let_run", true, true},           {"donchian_breakout", "take_profits", false, false},
                 {"rsi_reversion", "take_profits", true, true},  {"bollinger_reversion", "let_run", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strategy + " " + c.style + (c.park ? " park" : "") + (c.filter ? " filter" : ""));
        const sim::SimRequest r = request(11, c.style, c.park, c.filter, c.strategy);
        // The market is built directly from the request's seed so its bars can be rewritten before
        // trading on it with trade().
        const sim::InventedMarket market = sim::generate_market(11, 12, 4);
        // Day t lies 500 bars past the first traded bar, deep enough into the run that the
        // strategy has history and trades behind it.
        const std::size_t cut = market.first_traded_bar + 500; // day t: bars after it are rewritten
        // This is a full copy, and only bars after cut are rewritten. Bars 0 through cut, and all
        // the warmup, stay identical in both markets.
        sim::InventedMarket changed = market;
        for (auto& stock : changed.stocks)
            for (std::size_t i = cut + 1; i < stock.bars.size(); ++i) {
                // A different future: the path reflected about day t's close.
                const double pivot = stock.bars.c[cut];
                for (auto* column : {&stock.bars.o, &stock.bars.c, &stock.bars.h, &stock.bars.l})
                    (*column)[i] = std::max(0.01, pivot * pivot / (*column)[i]);
                // The reflection reverses the order of prices, so the old high becomes the
                // smallest value. Swapping high and low restores a valid candle with the high
                // above the low.
                std::swap(stock.bars.h[i], stock.bars.l[i]);
            }
        // The index is rebuilt from the rewritten stocks, so the market curve and anything read
        // from it see the different future too.
        changed.index = sim::equal_weight_index(changed.stocks, changed.first_traded_bar);

        const sim::SimRun a = sim::trade(r, market), b = sim::trade(r, changed);
        const std::string day_t = market::format_date(market.stocks[0].bars.day[cut]);
        // The run's days start at first_traded_bar, so bar cut is run day t. The assert below
        // checks that both name the same date.
        const std::size_t t = cut - market.first_traded_bar; // the same day among the run's days
        ASSERT_EQ(a.run.result.equity_curve[t].t, day_t);
        // ASSERT_EQ on doubles demands exact equality: with identical inputs up to t, the
        // arithmetic must come out bit for bit the same, not merely close.
        for (std::size_t d = 0; d <= t; ++d) {
            ASSERT_EQ(a.run.equity[d], b.run.equity[d]) << a.run.result.equity_curve[d].t;
            ASSERT_EQ(a.run.fills_by_day[d], b.run.fills_by_day[d]) << a.run.result.equity_curve[d].t;
        }
        // What was done by day t, entries and exits alike, and the orders placed at its close
        // (filled at t + 1's open, at whatever that open is).
        auto done_by = [&](const sim::SimRun& run) {
            std::vector<std::string> events;
            for (const auto& trade : run.trades) {
                // Dates are compared as strings with <=, which relies on format_date writing them
                // so that text order is calendar order.
                if (trade.entry_t <= day_t)
                    events.push_back(trade.symbol + " in " + trade.entry_t + " " + std::to_string(trade.qty) + " @" +
                                     std::to_string(trade.entry_px));
                if (trade.exit_t <= day_t)
                    events.push_back(trade.symbol + " out " + trade.exit_t + " " + trade.reason);
            }
            // Sorting removes any dependence on the order in which the two runs list their trades,
            // so only the set of events is compared.
            std::sort(events.begin(), events.end());
            return events;
        };
        EXPECT_EQ(done_by(a), done_by(b));
        // If the final values matched, the rewrite might never have reached the run and the
        // equalities above would prove nothing.
        EXPECT_NE(a.run.equity.back(), b.run.equity.back()) << "the rewritten future must matter afterwards";
    }
}

TEST(SimLab, SellsHaveTheLabsReasonsAndTheBooksBalance) {
    for (const std::string style : {"take_profits", "let_run"}) {
        SCOPED_TRACE(style);
        // Idle parking is off, so unused cash stays cash. The balance check below depends on this:
        // no return comes from anywhere but the stocks.
        const sim::SimRequest r = request(7, style, false);
        const sim::SimRun run = sim::simulate(r);
        const nlohmann::json doc = sim::run_document(r, run);
        std::set<std::string> reasons;
        for (const auto& t : run.trades)
            reasons.insert(t.reason);
        // Take profits must have sold at least once at its target, while let run must never sell
        // for a target or for time.
        if (style == "take_profits")
            EXPECT_TRUE(reasons.contains("target")) << "take profits sells at its target";
        else
            EXPECT_FALSE(reasons.contains("target") || reasons.contains("time")) << "let run has neither";
        // Any reason outside the four the lab knows would mean an exit path the document cannot
        // explain.
        for (const auto& reason : reasons)
            EXPECT_TRUE(reason == "target" || reason == "stop" || reason == "signal" || reason == "time") << reason;
        // With idle cash in cash, the ending value is the capital plus what the bot made on each stock.
        double made = 0;
        for (const auto& s : doc["stocks"])
            made += s["bot_pnl"].get<double>();
        // total_return is a fraction. With capital 1,000,000 and a return of 0.05 the ending value
        // is 1,050,000, and it must equal capital plus the summed per-stock bot_pnl within a
        // millionth of capital.
        const double ending = r.capital * (1 + doc["metrics"]["total_return"].get<double>());
        EXPECT_NEAR(ending, r.capital + made, 1e-6 * r.capital);
        EXPECT_EQ(doc["trade_count"].get<std::size_t>(), run.trades.size());
        // The listed trades may be fewer than trade_count, because the document lists at most
        // max_listed_trades of them.
        EXPECT_LE(doc["trades"].size(), sim::max_listed_trades);
        EXPECT_EQ(doc["equity_curve"].size(), doc["market_curve"].size());
        EXPECT_TRUE(doc["review"].is_array() && !doc["review"].empty());
    }
}

class SimLabRoutes : public ServiceTest {
  public:
    void configure(http::ServiceConfig& config) override {
        // Seeds one more pro account, with the flag that the plain pro account seeded in the
        // restart fixture leaves false. Signing in with this account is what lets the lab routes
        // answer 200 in these tests.
        config.seeded.push_back({"operator@test.example", "operator-password-123", auth::Plan::pro, true, ""});
    }
    std::string operator_token() {
        // value() yields an empty string when sign-in gives no access_token, so a failed sign-in
        // shows up as a refused call rather than a JSON exception.
        return sign_in("operator@test.example", "operator-password-123").value("access_token", "");
    }
};

TEST_F(SimLabRoutes, OperatorsRunAMarketAndChartItsStocks) {
    const auto who = bearer(operator_token());
    const json body = {{"strategy", "selmora_core"}, {"capital", 3500000}, {"n_stocks", 12},
                       {"years", 4},                 {"seed", 7},          {"risk_pct", 1},
                       {"style", "take_profits"},    {"park_idle", true},  {"market_filter", false}};
    const Answer run = call("POST", "/api/v1/sim/run", body, who);
    ASSERT_EQ(run.status, 200) << run.body.dump();
    EXPECT_EQ(run.body["seed"], 7);
    EXPECT_EQ(run.body["stocks"].size(), 12u);
    // A second identical call must return the same bytes, so the route is as deterministic as
    // simulate itself.
    EXPECT_EQ(run.body.dump(), call("POST", "/api/v1/sim/run", body, who).body.dump());
    for (const char* field : {"metrics", "market_return", "trade_count", "window", "review", "equity_curve",
                              "market_curve", "trades"})
        EXPECT_TRUE(run.body.contains(field)) << field;

    json chart_body = body;
    chart_body["symbol"] = run.body["stocks"][0]["symbol"];
    const Answer chart = call("POST", "/api/v1/sim/chart", chart_body, who);
    ASSERT_EQ(chart.status, 200) << chart.body.dump();
    // The chart has one row per day of the run and starts on the window's first day.
    ASSERT_EQ(chart.body["rows"].size(), run.body["equity_curve"].size());
    EXPECT_EQ(chart.body["rows"][0]["t"], run.body["window"]["start"]);
    // The 200-bar average already has values on the first charted day, because the warmup bars
    // before the window feed it.
    EXPECT_FALSE(chart.body["rows"][0]["sma200"].is_null()) << "the averages are warmed up before the window";
    for (const auto& t : chart.body["trades"])
        EXPECT_EQ(t["symbol"], chart_body["symbol"]);

    // An unknown symbol answers 404, and the detail names the symbol that was asked for.
    chart_body["symbol"] = "NOPE";
    const Answer missing = call("POST", "/api/v1/sim/chart", chart_body, who);
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body["detail"].get<std::string>().find("NOPE"), std::string::npos);
}

TEST_F(SimLabRoutes, OnlyOperatorsMayRunIt) {
    const std::string pro = sign_in(pro_email, pro_password).value("access_token", "");
    for (const char* path : {"/api/v1/sim/run", "/api/v1/sim/chart"}) {
        // The body holds n_stocks 1, which would fail validation. Getting 403 rather than 422
        // shows the operator check runs before the body is validated.
        const Answer refused = call("POST", path, {{"n_stocks", 1}}, bearer(pro));
        EXPECT_EQ(refused.status, 403) << path;
        EXPECT_EQ(refused.body["detail"], "The Sim Lab is for operator accounts only.") << path;
        // Sent with no bearer token at all, both routes answer 401 instead.
        EXPECT_EQ(call("POST", path, json::object()).status, 401) << path;
    }
}

TEST_F(SimLabRoutes, InputsOutOfBoundsAreRefusedNamingTheField) {
    const auto who = bearer(operator_token());
    // Each refused value sits just outside an edge that the call below accepts, as n_stocks 3
    // against 4 or years 1 against 2. Wrong types, fractions and unknown names are refused as
    // well.
    struct Case {
        const char* field;
        json value;
    } cases[] = {{"n_stocks", 3},       {"n_stocks", 31},        {"n_stocks", 4.5},     {"years", 1},
                 {"years", 11},         {"years", 0},            {"capital", 9999},     {"capital", "lots"},
                 {"capital", 2e12},     {"seed", 0},             {"seed", 1.5},         {"seed", -7},
                 {"risk_pct", 0},       {"risk_pct", 6},         {"style", "yolo"},     {"strategy", "nope"},
                 {"park_idle", "yes"},  {"market_filter", 1}};
    for (const Case& c : cases) {
        // Only the bad field is sent, so every other field takes its default; a 422 naming this
        // field shows the defaults themselves pass.
        const Answer a = call("POST", "/api/v1/sim/run", {{c.field, c.value}}, who);
        EXPECT_EQ(a.status, 422) << c.field << "=" << c.value.dump();
        ASSERT_TRUE(a.body["detail"].is_array()) << a.body.dump();
        // detail is a list of errors. The second element of the first error's loc must be the
        // field that was sent.
        EXPECT_EQ(a.body["detail"][0]["loc"][1], c.field) << c.value.dump();
        EXPECT_FALSE(a.body["detail"][0]["msg"].get<std::string>().empty());
    }
    // The edges themselves are allowed.
    const Answer edges = call("POST", "/api/v1/sim/run",
                              {{"n_stocks", 4}, {"years", 2}, {"capital", 10000}, {"seed", 1}, {"risk_pct", 3}}, who);
    // The edge values sent together run successfully, so each bound is inclusive on this side.
    EXPECT_EQ(edges.status, 200) << edges.body.dump();
    const Answer no_symbol = call("POST", "/api/v1/sim/chart", json::object(), who);
    // The chart route also needs a symbol, and answers 422 when none is given.
    EXPECT_EQ(no_symbol.status, 422);
}

} // namespace
} // namespace selmora::demo::testing
