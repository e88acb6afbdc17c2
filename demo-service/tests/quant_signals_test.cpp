// Every strategy kind's decisions agree with themselves on every stock of the universe over ten
// years: no bar is both an entry and an exit (the exit wins), the layered model's per-bar answer
// is the same decision its signal columns make, and the analysis report shows the same. Also the
// parameter rules every caller shares.
#include "market/market.hpp"
#include "market/universe.hpp"
#include "market_test_clock.hpp"
#include "quant/analysis.hpp"
#include "quant/strategies.hpp"

#include <gtest/gtest.h>

namespace selmora::demo::quant {
namespace {

using market::testing::date;
using market::testing::utc;

TEST(StrategySignals, NoKindEverEntersWhereItsExitHoldsOverTenYearsOfTheUniverse) {
    const market::Market m(7);
    const auto now = utc("2026-12-13T15:00:00Z");
    const DayNumber from = date("2016-12-12");
    std::size_t entries = 0, exits = 0;
    for (const market::Instrument& instrument : market::universe()) {
        SCOPED_TRACE(instrument.symbol);
        const Series s = make_series(instrument.symbol, *m.daily_bars(instrument.symbol, now, date("2015-01-01")));
        const CoreColumns core = core_columns(s);
        for (const StrategyDescriptor& d : strategies()) {
            SCOPED_TRACE(d.key);
            const Params p = with_defaults(d, {});
            const Signals sig = strategy_signals(d, s, p, d.key == "selmora_core" ? &core : nullptr);
            for (std::size_t i = 0; i < s.size(); ++i) {
                if (s.day[i] < from)
                    continue;
                ASSERT_FALSE(sig.entry[i] && sig.exit[i]) << market::format_date(s.day[i]);
                entries += sig.entry[i];
                exits += sig.exit[i];
            }
            if (d.key != "selmora_core")
                continue;
            // The layered answer (Home, Check a stock, an approval's steps) is the columns' decision.
            for (std::size_t i = 0; i < s.size(); i += 7) {
                const auto a = core_analysis(s, core, i, p);
                if (!a)
                    continue;
                ASSERT_EQ(a->entry, sig.entry[i] != 0) << market::format_date(s.day[i]);
                ASSERT_EQ(a->exit, sig.exit[i] != 0) << market::format_date(s.day[i]);
            }
        }
    }
    // Both kinds of decision occur, so the check above is not vacuous.
    EXPECT_GT(entries, 1000u);
    EXPECT_GT(exits, 1000u);
}

// Days where every layer passes but the close is under the 50-day average: the report calls
// them neither an entry nor a buy, and its stance does not argue with the exit.
TEST(StrategySignals, TheReportAgreesWithItsOwnLayeredDecision) {
    const market::Market m(7);
    const StrategyDescriptor& d = *find_strategy("selmora_core");
    const Params p = with_defaults(d, {});
    std::size_t contested = 0;
    for (const char* symbol : {"AAPL", "JPM", "MSFT", "XOM"}) {
        const Series full = make_series(symbol, *m.daily_bars(symbol, utc("2026-12-13T15:00:00Z")));
        const CoreColumns core = core_columns(full);
        for (std::size_t i = full.size() - 500; i < full.size() && contested < 12; ++i) {
            const auto a = core_analysis(full, core, i, p);
            bool all_pass = true;
            for (const CoreLayer& l : a->layers)
                all_pass = all_pass && l.passed;
            if (!all_pass || !a->exit)
                continue;
            ++contested;
            SCOPED_TRACE(std::string(symbol) + " " + market::format_date(full.day[i]));
            const Series upto = slice(full, full.day.front(), full.day[i]);
            const AnalysisReport r = analyze(upto, nullptr, false, full.day[i]);
            ASSERT_TRUE(r.core);
            EXPECT_FALSE(r.core->entry);
            EXPECT_TRUE(r.core->exit);
            EXPECT_NE(r.stance.label, "bullish");
            ASSERT_TRUE(r.thinking);
            EXPECT_EQ(r.thinking->verdict, "avoid");
            EXPECT_NE(r.thinking->steps.back().text.find("exit rule"), std::string::npos);
            for (const StrategySignalRow& row : r.strategies)
                EXPECT_FALSE(row.entry_today && row.exit_today) << row.key;
        }
    }
    EXPECT_GT(contested, 0u) << "no day where every layer passes under the 50-day average";
}

TEST(StrategyParams, ProblemsNameTheParameter) {
    struct Case {
        const char* kind;
        Params given;
        std::string name; // empty: accepted
    };
    const Case cases[] = {
        {"selmora_core", {}, ""},
        {"selmora_core", {{"rsi_max", 80}}, ""},
        {"selmora_core", {{"rsi_max", -5}}, "rsi_max"},
        {"selmora_core", {{"momentum_days", 6000}}, "momentum_days"},
        {"selmora_core", {{"atr_stop", 1e308}}, "atr_stop"},
        {"selmora_core", {{"atr_stop", std::numeric_limits<double>::quiet_NaN()}}, "atr_stop"},
        {"selmora_core", {{"momentum_days", 63.5}}, "momentum_days"},
        {"selmora_core", {{"leverage", 3}}, "leverage"},
        {"trend_ema", {{"fast", 50}, {"slow", 50}}, "fast"},
        {"trend_ema", {{"slow", 20}}, "slow"},
        {"rsi_reversion", {{"oversold", 45}, {"exit_level", 40}}, "oversold"},
        {"rsi_reversion", {{"oversold", 40}, {"exit_level", 45}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + nlohmann::json(c.given).dump());
        const auto issue = param_issue(*find_strategy(c.kind), c.given);
        EXPECT_EQ(issue ? issue->name : "", c.name) << (issue ? issue->message : "");
    }
    const StrategyDescriptor& core = *find_strategy("selmora_core");
    EXPECT_FALSE(customizes(core, {{"rsi_max", 70}, {"atr_stop", 3}}));
    EXPECT_TRUE(customizes(core, {{"rsi_max", 71}}));
}

} // namespace
} // namespace selmora::demo::quant
