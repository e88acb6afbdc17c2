/*
 * Tests the stock screener built over a market::Market(1), read at fixed UTC clocks. It checks
 * that the universe is 63 distinct stocks and that each row's figures match a long-hand
 * recomputation from the market's own history bars. It also checks that every preset returns
 * exactly the rows its rule admits, in its order, and that preset and limit query values are
 * bounded with refusals naming the field. rows() gives the full table that the checks judge
 * against, while screen() gives the filtered, sorted and limited answer under test.
 */
#include "market/market.hpp"
#include "http/errors.hpp"
#include "market_test_clock.hpp"
#include "screener/screener.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace selmora::demo::screener {
namespace {

using market::testing::utc;

// Unwraps a Result. On a refusal it records a non-fatal failure with the HTTP status and detail,
// then returns a default T so the test can carry on and report further mismatches.
template <class T> T accepted(Result<T> r) {
    if (auto* error = std::get_if<AreaError>(&r)) {
        ADD_FAILURE() << "refused " << demo::http::status_of(error->kind) << ": " << error->detail.dump();
        return {};
    }
    return std::get<T>(std::move(r));
}

// Clocks at different points of the market's history: an open session, a weekend, a holiday.
const std::vector<std::string> clocks = {"2026-12-13T15:00:00Z", "2026-03-02T15:30:00Z",
                                         "2025-07-04T16:00:00Z", "2022-06-16T21:00:00Z",
                                         "2020-03-20T21:00:00Z", "2008-10-10T21:00:00Z"};

// Each symbol must be new to the set, known to the market and of kind "stock", so the final set
// size also proves there are no duplicates among the 63.
TEST(Screener, UniverseIs63DistinctStocksOfTheMarket) {
    std::set<std::string_view> seen;
    for (std::string_view symbol : Screener::universe()) {
        EXPECT_TRUE(seen.insert(symbol).second) << symbol;
        const market::Instrument* inst = market::find_instrument(symbol);
        ASSERT_NE(inst, nullptr) << symbol;
        EXPECT_EQ(inst->kind, "stock") << symbol;
    }
    EXPECT_EQ(seen.size(), 63u);
}

// The figures recomputed here straight from the history call's bars, written out the long way.
struct Expected {
    // These are the last close, the 1-month and 6-month returns in percent, RSI, annualised
    // volatility in percent and the distance from the 52-week high in percent.
    double price, r1, r6, rsi, vol, dist;
};
// Bars are read oldest first, so close(back) is the close `back` bars before the last one; 21 and
// 126 bars back stand for one and six months. The RSI walk reads close(252), so it needs at least
// 253 bars.
Expected recompute(const nlohmann::json& bars) {
    const std::size_t n = bars.size();
    const auto close = [&](std::size_t back) { return bars[n - 1 - back]["c"].get<double>(); };
    Expected e{};
    e.price = close(0);
    e.r1 = (close(0) / close(21) - 1) * 100;
    e.r6 = (close(0) / close(126) - 1) * 100;
    // Wilder over the last 252 changes, seeded with the plain mean of the first 14.
    std::vector<double> changes;
    // Changes are built oldest first: the first entry is close(251) minus close(252), and the last
    // is close(0) minus close(1).
    for (std::size_t back = 252; back >= 1; --back)
        changes.push_back(close(back - 1) - close(back));
    double up = 0, down = 0;
    // The seed is a plain mean. For example, gains summing to 7 and losses summing to 3.5 over the
    // first 14 changes start up at 0.5 and down at 0.25.
    for (int i = 0; i < 14; ++i) {
        up += std::max(changes[i], 0.0) / 14;
        down += std::max(-changes[i], 0.0) / 14;
    }
    // Each later change is smoothed in with weight 1/14, e.g. up 0.5 and a gain of 1.2 give (6.5 +
    // 1.2) / 14 = 0.55.
    for (std::size_t i = 14; i < changes.size(); ++i) {
        up = (13 * up + std::max(changes[i], 0.0)) / 14;
        down = (13 * down + std::max(-changes[i], 0.0)) / 14;
    }
    // This equals 100 − 100/(1 + up/down) but stays finite when down is zero; with up 0.5 and down
    // 0.25 it gives 66.67.
    e.rsi = 100 * up / (up + down);
    // These are 63 daily log returns over the last 64 closes.
    std::vector<double> logs;
    for (std::size_t back = 63; back >= 1; --back)
        logs.push_back(std::log(close(back - 1) / close(back)));
    double mean = 0, sq = 0;
    for (double x : logs)
        mean += x / 63;
    for (double x : logs)
        sq += (x - mean) * (x - mean);
    // The sample variance (dividing by 62 = 63 − 1) is scaled by 252 sessions a year and turned
    // into a percent; a daily deviation of 0.01 gives sqrt(0.0001 · 252) · 100 ≈ 15.87.
    e.vol = std::sqrt(sq / 62 * 252) * 100;
    // The highest "h" of the last 252 bars is taken; a start of 0 works because prices are
    // positive.
    double high = 0;
    for (std::size_t back = 0; back < 252; ++back)
        high = std::max(high, bars[n - 1 - back]["h"].get<double>());
    e.dist = (close(0) / high - 1) * 100;
    return e;
}

// At three clocks and for six symbols, price must match exactly and the rest within rounding. The
// tolerance is 0.005 for two-decimal figures and 0.05 for RSI, plus 1e-9 for floating error.
TEST(Screener, FiguresMatchValuesRecomputedFromTheHistoryCall) {
    const market::Market market(1);
    const Screener screener(market);
    for (const std::string& clock : {clocks[0], clocks[1], clocks[3]}) {
        const auto rows = screener.rows(utc(clock));
        ASSERT_EQ(rows.size(), 63u) << clock;
        for (const char* symbol : {"AAPL", "NVDA", "BRK.B", "KO", "BKNG", "PFE"}) {
            SCOPED_TRACE(clock + " " + symbol);
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [&](const ScreenerRow& r) { return r.symbol == symbol; });
            ASSERT_NE(row, rows.end());
            const auto history = market.history(symbol, "2y", utc(clock));
            const auto& bars = std::get<nlohmann::json>(history)["bars"];
            // More than 253 bars keeps recompute's 252-bar look-back inside the array.
            ASSERT_GT(bars.size(), 253u);
            const Expected e = recompute(bars);
            EXPECT_EQ(row->price, e.price);
            EXPECT_NEAR(row->return_1m_pct, e.r1, 0.005 + 1e-9);
            EXPECT_NEAR(row->return_6m_pct, e.r6, 0.005 + 1e-9);
            EXPECT_NEAR(row->rsi14, e.rsi, 0.05 + 1e-9);
            EXPECT_NEAR(row->volatility_ann_pct, e.vol, 0.005 + 1e-9);
            EXPECT_NEAR(row->dist_52w_high_pct, e.dist, 0.005 + 1e-9);
            EXPECT_LE(row->dist_52w_high_pct, 0);
            EXPECT_GE(row->rsi14, 0);
            EXPECT_LE(row->rsi14, 100);
        }
    }
}

// Each preset's stated rule, judged on the rows as sent, and its order.
bool holds(std::string_view preset, const ScreenerRow& r, double calm_cut) {
    if (preset == "momentum")
        return r.return_1m_pct > 0 && r.return_6m_pct > 0;
    if (preset == "oversold")
        return r.rsi14 < 35;
    // calm_cut comes from the caller as the 21st lowest volatility of all rows, so rows at or
    // below it form the calmest third.
    if (preset == "low_volatility")
        return r.volatility_ann_pct <= calm_cut;
    if (preset == "near_52w_high")
        return r.dist_52w_high_pct >= -3;
    if (preset == "value")
        return r.dist_52w_high_pct <= -15 && r.return_1m_pct >= 0;
    ADD_FAILURE() << "no rule for " << preset;
    return false;
}
// The key rises along each preset's order. Momentum runs highest 6-month return first (hence
// negated), oversold lowest RSI first, low volatility calmest first, near-high closest to the high
// first, and value, the fallthrough, deepest below the high first.
double order_key(std::string_view preset, const ScreenerRow& r) {
    if (preset == "momentum")
        return -r.return_6m_pct;
    if (preset == "oversold")
        return r.rsi14;
    if (preset == "low_volatility")
        return r.volatility_ann_pct;
    if (preset == "near_52w_high")
        return -r.dist_52w_high_pct;
    return r.dist_52w_high_pct;
}

// Limit "63" is the whole universe, so no result is cut. The match count must equal a recount over
// rows(), each returned row must pass its rule, keys must not decrease, and across all clocks each
// preset must match at least once.
TEST(Screener, EveryPresetsRuleHoldsForEveryRowItReturnsAndNoMatchIsMissed) {
    const market::Market market(1);
    const Screener screener(market);
    std::set<std::string> ever_matched;
    for (const std::string& clock : clocks) {
        const auto all = screener.rows(utc(clock));
        std::vector<double> vols;
        for (const auto& r : all)
            vols.push_back(r.volatility_ann_pct);
        std::sort(vols.begin(), vols.end());
        // Index 20 is the 21st smallest of 63 values, the top of the lowest third; rows tied at
        // that value are also admitted.
        const double calm_cut = vols.at(20);
        for (const Preset& preset : Screener::presets()) {
            SCOPED_TRACE(clock + " " + std::string(preset.id));
            const ScreenerAnswer answer = accepted(screener.screen(preset.id, "63", utc(clock)));
            EXPECT_EQ(answer.preset, preset.id);
            const auto expected_matches = std::count_if(
                all.begin(), all.end(), [&](const ScreenerRow& r) { return holds(preset.id, r, calm_cut); });
            EXPECT_EQ(answer.matched, expected_matches);
            EXPECT_EQ(answer.results.size(), static_cast<std::size_t>(expected_matches));
            for (std::size_t i = 0; i < answer.results.size(); ++i) {
                EXPECT_TRUE(holds(preset.id, answer.results[i], calm_cut)) << answer.results[i].symbol;
                if (i > 0) {
                    EXPECT_LE(order_key(preset.id, answer.results[i - 1]),
                              order_key(preset.id, answer.results[i]));
                }
            }
            if (!answer.results.empty())
                ever_matched.insert(std::string(preset.id));
        }
    }
    EXPECT_EQ(ever_matched.size(), Screener::presets().size()) << "a preset never matched at any clock";
}

// Keys must come out in button order, not sorted; an alphabetical object would put
// "low_volatility" first.
TEST(Screener, PresetsDocumentKeepsButtonOrder) {
    const auto doc = Screener::presets_document();
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"momentum", "oversold", "low_volatility", "near_52w_high", "value"}));
    // The compact dump opens with {" so the first key's name starts at index 2, which proves
    // "momentum" is the first key.
    EXPECT_EQ(doc.dump().find("momentum"), 2u);
}

// An empty limit yields at most 20 rows and an empty preset is accepted. Limits outside 1..63,
// trailing junk or values too large to parse are refused with 422 on "limit", and presets
// differing even only in case are refused on "preset".
TEST(Screener, LimitAndPresetAreBoundedWithClearRefusals) {
    const market::Market market(1);
    const Screener screener(market);
    const auto now = utc(clocks[0]);
    struct Case {
        const char* preset;
        const char* limit;
        int status;        // 0 when accepted
        std::size_t most;  // rows at most, when accepted
        const char* field; // the refused query field
    } cases[] = {
        {"low_volatility", "", 0, 20, ""},
        {"low_volatility", "5", 0, 5, ""},
        {"low_volatility", "63", 0, 63, ""},
        {"", "1", 0, 1, ""},
        {"momentum", "0", 422, 0, "limit"},
        {"momentum", "64", 422, 0, "limit"},
        {"momentum", "-1", 422, 0, "limit"},
        {"momentum", "5x", 422, 0, "limit"},
        {"momentum", "99999999999", 422, 0, "limit"},
        {"<b>momentum</b>", "5", 422, 0, "preset"},
        {"Momentum", "5", 422, 0, "preset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " / " + c.limit);
        auto r = screener.screen(c.preset, c.limit, now);
        if (c.status == 0) {
            ASSERT_TRUE(std::holds_alternative<ScreenerAnswer>(r));
            const auto& answer = std::get<ScreenerAnswer>(r);
            EXPECT_LE(answer.results.size(), c.most);
            EXPECT_EQ(answer.universe, 63);
            // as_of is the date of the latest session, which need not be the clock's own date.
            EXPECT_EQ(answer.as_of, "2026-12-11");
        } else {
            ASSERT_TRUE(std::holds_alternative<AreaError>(r));
            const auto& error = std::get<AreaError>(r);
            EXPECT_EQ(demo::http::status_of(error.kind), c.status);
            EXPECT_EQ(error.detail[0]["loc"][1], c.field);
        }
    }
    // The low-volatility third is 21 stocks, so a limit of 63 shows all of them.
    EXPECT_EQ(std::get<ScreenerAnswer>(screener.screen("low_volatility", "63", now)).results.size(), 21u);
}

// A clock before any stock has a year of bars is still accepted, with nothing screened and a note
// giving the reason.
TEST(Screener, AClockWithoutAYearOfHistoryScreensNothingAndSaysSo) {
    const market::Market market(1);
    const Screener screener(market);
    const ScreenerAnswer answer = accepted(screener.screen("momentum", "", utc("2000-06-01T21:00:00Z")));
    EXPECT_EQ(answer.screened, 0);
    EXPECT_TRUE(answer.results.empty());
    EXPECT_NE(answer.note.find("63 stocks lack a year of history"), std::string::npos) << answer.note;
}

// Converting the answer to json must keep note as a string, the symbol as a string and each figure
// as a number.
TEST(Screener, AnswerCarriesTheFieldsTheClientReads) {
    const market::Market market(1);
    const nlohmann::json doc = accepted(Screener(market).screen("momentum", "3", utc(clocks[0])));
    ASSERT_TRUE(doc["note"].is_string());
    ASSERT_FALSE(doc["results"].empty());
    for (const char* field :
         {"price", "return_1m_pct", "return_6m_pct", "rsi14", "volatility_ann_pct", "dist_52w_high_pct"})
        EXPECT_TRUE(doc["results"][0][field].is_number()) << field;
    EXPECT_TRUE(doc["results"][0]["symbol"].is_string());
}

} // namespace
} // namespace selmora::demo::screener
