// The bot's signals from the research engine on the simulated market: where it cannot decide it
// says why; its trend decisions agree with averages computed here independently; and a bot wired
// to it trades, with the layered reasoning on every Selmora Core decision.
#include "bot/bot.hpp"
#include "bot/engine_signals.hpp"
#include "market_test_clock.hpp"

#include <gtest/gtest.h>

namespace selmora::demo::bot {
namespace {

using market::testing::date;
using market::testing::utc;

// A function-local static: the market is built once, on first use, and every test in this file
// reads the same instance.
const market::Market& shared_market() {
    static const market::Market m(1);
    return m;
}

// Builds a strategy with id 1, the given kind and parameters; all other fields keep their
// defaults.
Strategy strategy_of(std::string kind, std::map<std::string, double> params = {}) {
    Strategy s;
    s.id = 1;
    s.kind = std::move(kind);
    s.params = std::move(params);
    return s;
}

// Each case names a phrase the skip reason must contain; a null phrase means evaluate must return
// no signal at all, as for the unknown symbol.
TEST(EngineSignals, SaysWhyWhereItCannotDecide) {
    const EngineSignals signals(shared_market());
    struct Case {
        const char* kind;
        const char* symbol;
        const char* day;
        const char* skip; // words of the reason; null: no bars at all
    } cases[] = {
        {"martingale", "AAPL", "2026-03-02", "Unknown strategy kind martingale."},
        {"selmora_core", "AAPL", "2000-06-01", "Warming up"},
        {"trend_ema", "AAPL", "2026-03-07", "No daily bar for 2026-03-07."}, // a Saturday
        {"trend_ema", "ZZZZ", "2026-03-02", nullptr},
    };
    for (const Case& c : cases) {
        // The last argument says whether a position is held; false here, as for a strategy without
        // a position.
        const auto sig = signals.evaluate(strategy_of(c.kind), c.symbol, date(c.day), false);
        if (!c.skip) {
            EXPECT_FALSE(sig) << c.symbol;
            continue;
        }
        ASSERT_TRUE(sig) << c.kind << " " << c.day;
        EXPECT_EQ(sig->action, SignalAction::none);
        EXPECT_NE(sig->skip.find(c.skip), std::string::npos) << sig->skip;
    }
}

// EMA seeded with the SMA of its first n values, over every bar since the market opened.
std::vector<double> ema_of(const std::vector<double>& x, std::size_t n) {
    // Entries before index n-1 stay NaN. Example with n = 3 and x = 1, 2, 3, 4: out[2] = (1+2+3)/3
    // = 2, k = 0.5, out[3] = 4*0.5 + 2*0.5 = 3.
    std::vector<double> out(x.size(), std::nan(""));
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i < n) {
            sum += x[i];
            if (i + 1 == n)
                out[i] = sum / static_cast<double>(n);
            continue;
        }
        const double k = 2.0 / (static_cast<double>(n) + 1);
        out[i] = x[i] * k + out[i - 1] * (1 - k);
    }
    return out;
}

TEST(EngineSignals, TrendDecisionsAgreeWithAveragesOverTheWholeHistory) {
    const EngineSignals signals(shared_market());
    for (const char* symbol : {"AAPL", "XOM"}) {
        // Bars up to that instant, so both averages run over the whole history, as the engine's
        // must for the values to agree.
        const auto bars = *shared_market().daily_bars(symbol, utc("2026-12-13T15:00:00Z"));
        std::vector<double> close;
        for (const auto& b : bars)
            close.push_back(b.c);
        // Non-default periods: the strategy's own parameters reach the engine.
        const auto fast = ema_of(close, 10), slow = ema_of(close, 40);
        const Strategy s = strategy_of("trend_ema", {{"fast", 10}, {"slow", 40}, {"risk_per_trade_pct", 1}});
        int entries = 0, exits = 0;
        // Only the last 250 bars are compared; the history must hold at least 250 bars or the
        // unsigned start index wraps.
        for (std::size_t i = bars.size() - 250; i < bars.size(); ++i) {
            // A ratio within 0.1% is skipped: fast 100.05 over slow 100.00 gives 0.0005, too close
            // to a crossing to decide.
            if (std::abs(fast[i] / slow[i] - 1) < 0.001)
                continue; // too close to a crossing to tell apart from rounding
            // Each day is asked twice: without a position enter is expected exactly when fast is
            // above slow, and with one exit is expected exactly when it is not.
            const auto flat = signals.evaluate(s, symbol, bars[i].day, false);
            const auto held = signals.evaluate(s, symbol, bars[i].day, true);
            ASSERT_TRUE(flat && held);
            const bool up = fast[i] > slow[i];
            EXPECT_EQ(flat->action == SignalAction::enter, up) << symbol << " " << bars[i].day;
            EXPECT_EQ(held->action == SignalAction::exit, !up) << symbol << " " << bars[i].day;
            // The signal's price must be that day's close, and each entry must carry a stop below
            // the price plus explanation steps.
            EXPECT_DOUBLE_EQ(flat->price, bars[i].c);
            if (flat->action == SignalAction::enter) {
                ++entries;
                ASSERT_TRUE(flat->stop);
                EXPECT_LT(*flat->stop, flat->price);
                EXPECT_FALSE(flat->steps.empty());
            }
            exits += held->action == SignalAction::exit;
        }
        EXPECT_GT(entries, 0) << symbol;
        EXPECT_GT(exits, 0) << symbol;
    }
}

TEST(EngineSignals, TheMarketFilterHoldsBackEntriesOnlyWhileSpyIsBelowItsAverage) {
    const EngineSignals signals(shared_market());
    const auto spy = *shared_market().daily_bars("SPY", utc("2026-12-13T15:00:00Z"));
    const Strategy plain = strategy_of("ts_momentum"),
                   filtered = strategy_of("ts_momentum", {{"market_filter", 1}});
    int held_back = 0, let_through = 0;
    // SPY's own 200-day simple average of closes is computed here over bars i-199 through i; the
    // start i = size-1500 needs at least 1699 bars so i+1-200 does not wrap.
    for (std::size_t i = spy.size() - 1500; i < spy.size(); ++i) {
        double sum = 0;
        for (std::size_t k = i + 1 - 200; k <= i; ++k)
            sum += spy[k].c;
        const bool rising = spy[i].c > sum / 200;
        const auto a = signals.evaluate(plain, "MSFT", spy[i].day, false);
        const auto b = signals.evaluate(filtered, "MSFT", spy[i].day, false);
        ASSERT_TRUE(a && b);
        // Where the unfiltered strategy does not enter, the filter must leave the action
        // unchanged; it may only hold entries back.
        if (a->action != SignalAction::enter) {
            EXPECT_EQ(b->action, a->action);
            continue;
        }
        // Entries pass while SPY closes above its average; otherwise the filtered strategy answers
        // none with a reason naming the market filter.
        if (rising) {
            ++let_through;
            EXPECT_EQ(b->action, SignalAction::enter) << spy[i].day;
        } else {
            ++held_back;
            EXPECT_EQ(b->action, SignalAction::none) << spy[i].day;
            EXPECT_NE(b->skip.find("Market filter"), std::string::npos) << b->skip;
        }
    }
    EXPECT_GT(held_back, 0);
    EXPECT_GT(let_through, 0);
}

TEST(EngineSignals, ABotOnTheEngineTradesAndExplainsItsLayeredDecisions) {
    const Clock clock(utc("2026-12-13T15:00:00Z"));
    const EngineSignals signals(shared_market());
    const MarketPrices prices(shared_market(), clock);
    BotHooks hooks;
    hooks.signals = &signals;
    hooks.prices = &prices;
    // Default risk settings, no global halt, pro features and no broker connection for any
    // strategy.
    hooks.risk_settings = [](UserId) { return risk::RiskSettings{}; };
    hooks.global_halt = [] { return false; };
    hooks.features = [](UserId) { return auth::features_for(auth::Plan::pro); };
    hooks.connection = [](UserId, Id) { return std::optional<ConnectionState>(); };
    Bot bot(hooks);

    constexpr UserId user = 3;
    const TimePoint start = utc("2026-09-01T12:00:00Z");
    // Creates the strategy, records a passing backtest and activates it; an ASSERT failing in this
    // lambda returns only from the lambda.
    auto start_strategy = [&](const char* kind, const char* approval, std::vector<std::string> symbols) {
        StrategyDraft draft;
        draft.name = kind;
        draft.kind = kind;
        draft.approval = approval;
        draft.symbols = std::move(symbols);
        const auto created = bot.create_strategy(user, draft, start);
        ASSERT_TRUE(std::holds_alternative<Strategy>(created));
        const Id id = std::get<Strategy>(created).id;
        bot.record_backtest(user, id, {{"window", "2024"}}, {true, {}});
        ASSERT_TRUE(std::holds_alternative<Strategy>(bot.activate(user, id, false, start)));
    };
    // The core strategy needs approval ("ask") while the trend strategy trades on its own
    // ("auto"), so orders are expected from the latter.
    start_strategy("selmora_core", "ask", {"AAPL", "MSFT", "NVDA", "JPM", "XOM", "COST", "META", "AMZN"});
    start_strategy("trend_ema", "auto", {"AAPL", "MSFT", "JPM", "XOM"});
    // The bot is run once per trading day from September through November 2026, with weekends and
    // holidays left out.
    for (DayNumber day = date("2026-09-01"); day <= date("2026-11-30"); ++day)
        if (market::is_trading_day(day))
            bot.evaluate_day(day);

    const auto decisions = bot.decisions(user, 10000);
    std::size_t core_decided = 0, orders = 0;
    for (const Decision& d : decisions) {
        // No decision over the run may be a skip; the risk note is printed if one is.
        EXPECT_NE(d.action, "skip") << d.symbol << ": " << d.risk.note;
        orders += d.order_id ? 1 : 0;
        // value returns "" when inputs has no "strategy" key, so such decisions are simply not
        // counted as core.
        if (d.inputs.value("strategy", "") == "selmora_core") {
            ++core_decided;
            ASSERT_TRUE(d.inputs.contains("reasoning")) << d.inputs.dump();
            // Every core decision must carry its reasoning with exactly five layers.
            EXPECT_EQ(d.inputs["reasoning"]["layers"].size(), 5u);
        }
    }
    EXPECT_GT(core_decided, 0u);
    EXPECT_GT(orders, 0u) << "the automatic trend strategy should have traded";
    // The practice ledger must hold orders and must not have gone below zero cash.
    bot.with_practice_account(user, [](const PracticeLedger& l) {
        EXPECT_FALSE(l.orders().empty());
        EXPECT_GE(l.cash(), 0);
    });
}

} // namespace
} // namespace selmora::demo::bot
