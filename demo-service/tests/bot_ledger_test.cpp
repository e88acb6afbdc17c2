// The practice account's arithmetic, the risk engine's verdicts and the measured figures.
#include "http/errors.hpp"
#include "bot/ledger.hpp"
#include "bot/performance.hpp"
#include "bot/risk_engine.hpp"
#include "bot_fixture.hpp"

#include <cmath>

namespace selmora::demo::bot::testing {
namespace {

// Every test order belongs to strategy 1 and has a reference price of 100. The stop is optional.
Order order(Id id, Side side, const std::string& symbol, long long qty, TimePoint placed,
            std::optional<double> stop = std::nullopt) {
    Order o;
    o.id = id;
    o.strategy_id = 1;
    o.symbol = symbol;
    o.side = side;
    o.qty = qty;
    o.ref_price = 100;
    o.stop = stop;
    o.placed_at = placed;
    return o;
}

TEST(BotLedger, FillsAtTheNextOpenPayingSlippageAndEquityIsCashPlusPositionsAtTheClose) {
    ScriptedPrices prices;
    prices.set("AAPL", "2026-03-03", {200, 212, 198, 210});
    prices.set("AAPL", "2026-03-04", {220, 225, 215, 221});
    // The ledger starts with 10000 cash. The second argument matches the 0.0005 slippage factor
    // used below (5 bps).
    PracticeLedger ledger(10000, 5);

    // An order placed after the 2 March close fills at the 3 March open of 200.
    ledger.place(order(1, Side::buy, "AAPL", 10, after_close("2026-03-02")));
    // Placed after the open of 3 March: waits for the next one.
    ledger.place(order(2, Side::buy, "AAPL", 1, utc("2026-03-03T15:00:00Z")));
    // The result lists only the filled ids. Order 2 was placed at 15:00, after the 14:30 open, so
    // it waits.
    EXPECT_EQ(ledger.open_session(date("2026-03-03"), utc("2026-03-03T14:30:00Z"), prices),
              std::vector<Id>{1});

    // 200 × 1.0005 = 200.10 per share, so 10 shares cost 2001 and 7999 cash is left.
    const double buy = 200 * 1.0005;
    EXPECT_DOUBLE_EQ(ledger.order(1)->fill_price.value(), buy);
    EXPECT_EQ(ledger.order(2)->state, OrderState::queued);
    EXPECT_NEAR(ledger.cash(), 10000 - 10 * buy, 1e-9);
    // At the 210 close the equity is 7999 + 10 × 210 = 10099.
    const EquitySnapshot snap = ledger.close_session(date("2026-03-03"), prices);
    EXPECT_NEAR(snap.equity, ledger.cash() + 10 * 210, 1e-9);

    ledger.place(order(3, Side::sell, "AAPL", 10, after_close("2026-03-03")));
    // At the 220 open, order 3 sells 10 at 219.89 and order 2 buys one share at 220.11.
    ledger.open_session(date("2026-03-04"), utc("2026-03-04T14:30:00Z"), prices);
    const double sell = 220 * (1 - 0.0005);
    ASSERT_EQ(ledger.trades().size(), 1u);
    // The trade's pnl is 10 × (219.89 − 200.10) = 197.90, and its return is 219.89 / 200.10 − 1.
    EXPECT_NEAR(ledger.trades()[0].pnl, 10 * (sell - buy), 1e-9);
    EXPECT_NEAR(ledger.trades()[0].ret, sell / buy - 1, 1e-12);
    // Order 2 bought one share at the same open; the sell of 10 left it.
    ASSERT_EQ(ledger.positions().size(), 1u);
    EXPECT_EQ(ledger.positions()[0].qty, 1);
    // The cash is 7999 + 2198.90 − 220.11 = 9977.79.
    EXPECT_NEAR(ledger.cash(), 10000 - 10 * buy + 10 * sell - 220 * 1.0005, 1e-9);
}

TEST(BotLedger, ABuyTheCashCannotPayIsRejectedWholeAndCashNeverGoesNegative) {
    ScriptedPrices prices;
    prices.flat = 100;
    PracticeLedger ledger(1000, 5);
    // 10 shares at 100.05 cost 1000.50: fifty cents more than the account holds.
    ledger.place(order(1, Side::buy, "MSFT", 10, after_close("2026-03-02")));
    // There is no NVDA position, so this sell is rejected with no_position instead of opening a
    // short.
    ledger.place(order(2, Side::sell, "NVDA", 5, after_close("2026-03-02"))); // nothing held
    ledger.open_session(date("2026-03-03"), utc("2026-03-03T14:30:00Z"), prices);
    EXPECT_EQ(ledger.order(1)->state, OrderState::rejected);
    EXPECT_EQ(ledger.order(1)->reason, "insufficient_cash");
    EXPECT_EQ(ledger.order(2)->reason, "no_position");
    // Neither rejection touched the cash.
    EXPECT_DOUBLE_EQ(ledger.cash(), 1000);
    EXPECT_TRUE(ledger.positions().empty());
}

TEST(BotLedger, ProtectiveSellsFillAtTheStopOrAtAWorseOpen) {
    struct Case {
        const char* name;
        DayBar day;
        std::optional<double> exit; // before slippage; none: not triggered
    } cases[] = {
        {"range reaches the stop", {100, 101, 94, 96}, 95},
        {"opens below the stop", {90, 92, 88, 91}, 90},
        {"reaches the target", {100, 121, 99, 118}, 120},
        {"opens above the target", {125, 126, 122, 124}, 125},
        {"stays between", {100, 110, 96, 105}, std::nullopt},
        {"touches both: the stop counts", {100, 125, 94, 100}, 95},
    };
    // Each bar is checked against a stop of 95 and a target of 120. A gap past a level fills at
    // the worse open, and a bar that touches both levels counts as the stop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrices prices;
        prices.set("AAPL", "2026-03-04", c.day);
        PracticeLedger ledger(100000, 5);
        Order o = order(1, Side::buy, "AAPL", 10, after_close("2026-03-02"), 95);
        o.target = 120;
        ledger.place(o);
        ledger.open_session(date("2026-03-03"), utc("2026-03-03T14:30:00Z"), prices);
        // The ids for the sells the ledger creates are handed out from 100 upward.
        Id next = 100;
        const auto ids = ledger.run_protective(date("2026-03-04"), utc("2026-03-04T14:30:00Z"), prices,
                                               [&] { return next++; });
        if (!c.exit) {
            EXPECT_TRUE(ids.empty());
            continue;
        }
        ASSERT_EQ(ids.size(), 1u);
        // The fill is the level less the slippage, for example 95 × 0.9995 = 94.9525.
        EXPECT_NEAR(ledger.order(ids[0])->fill_price.value(), *c.exit * (1 - 0.0005), 1e-9);
        EXPECT_TRUE(ledger.positions().empty());
    }
}

TEST(BotRiskEngine, EachLimitRejectsABuyWithItsReason) {
    struct Case {
        const char* name;
        // Each case changes just one input, or several, away from a baseline that passes every
        // check.
        void (*change)(OrderIntent&, risk::RiskSettings&, AccountView&, BrokerCaps&, bool& halt);
        std::vector<std::string> reasons; // empty: approved
    } cases[] = {
        {"within every limit", [](auto&, auto&, auto&, auto&, bool&) {}, {}},
        {"exactly the largest order", [](OrderIntent& o, auto&, auto&, auto&, bool&) { o.qty = 50; }, {}},
        {"kill switch",
         [](auto&, risk::RiskSettings& l, auto&, auto&, bool&) { l.kill_switch = true; },
         {"kill_switch_engaged"}},
        {"global halt", [](auto&, auto&, auto&, auto&, bool& halt) { halt = true; }, {"global_halt"}},
        {"symbol outside the approved list",
         [](auto&, risk::RiskSettings& l, auto&, auto&, bool&) { l.approved_symbols = {{"msft"}}; },
         {"symbol_not_approved"}},
        {"order value", [](OrderIntent& o, auto&, auto&, auto&, bool&) { o.qty = 51; }, {"max_order_value"}},
        {"broker cap per order",
         [](auto&, auto&, auto&, BrokerCaps& c, bool&) { c.max_order_value = 999; },
         {"broker_order_cap"}},
        {"broker cap per day",
         [](auto&, auto&, auto&, BrokerCaps& c, bool&) {
             c.daily_notional_cap = 25000;
             c.spent_today = 24500;
         },
         {"broker_daily_cap"}},
        {"open positions",
         [](auto&, risk::RiskSettings& l, AccountView& a, auto&, bool&) {
             l.max_open_positions = 3;
             a.open_positions = 3;
         },
         {"max_open_positions"}},
        {"exposure",
         [](auto&, auto&, AccountView& a, auto&, bool&) { a.invested = 79500; },
         {"max_exposure"}},
        {"concentration in one stock",
         [](auto&, auto&, AccountView& a, auto&, bool&) {
             a.symbol_value = 24500;
             a.holds_symbol = true;
         },
         {"concentration"}},
        {"strategy allocation",
         [](auto&, auto&, AccountView& a, auto&, bool&) {
             a.strategy_allocation_pct = 10;
             a.strategy_value = 9500;
         },
         {"strategy_allocation"}},
        {"volatility",
         [](OrderIntent& o, auto&, auto&, auto&, bool&) { o.volatility_ann = 0.95; },
         {"volatility_too_high"}},
        {"daily loss",
         [](auto&, auto&, AccountView& a, auto&, bool&) { a.previous_equity = 103200; },
         {"daily_loss_limit"}},
        {"cash",
         [](auto&, auto&, AccountView& a, auto&, bool&) { a.cash_available = 999; },
         {"insufficient_cash"}},
        {"several at once",
         [](OrderIntent& o, risk::RiskSettings& l, auto&, auto&, bool& halt) {
             l.kill_switch = true;
             halt = true;
             o.qty = 60;
         },
         {"kill_switch_engaged", "global_halt", "max_order_value"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The baseline buys 10 AAPL at 100, an order of 1000. Each rejecting case pushes one
        // figure just past its limit; for example, 24500 already spent plus 1000 goes over a 25000
        // daily cap, and 999 cash cannot pay 1000. The default largest order allows 50 shares but
        // not 51.
        OrderIntent o{Side::buy, "AAPL", 10, 100, 0.3};
        risk::RiskSettings limits;
        AccountView account;
        account.cash_available = 100000;
        account.equity = 100000;
        account.previous_equity = 100000;
        BrokerCaps caps;
        bool halt = false;
        c.change(o, limits, account, caps, halt);
        const RiskVerdict v = check_order(o, limits, account, caps, halt);
        // The reasons are compared in order, so several failures are listed as kill switch, then
        // halt, then order value.
        EXPECT_EQ(v.reasons, c.reasons);
        EXPECT_EQ(v.approved, c.reasons.empty());
    }
}

TEST(BotRiskEngine, SellsPassEveryStopSwitchAndCapButNeedTheShares) {
    risk::RiskSettings limits;
    limits.kill_switch = true;
    limits.max_order_value = 1;
    AccountView account; // no equity, no cash
    account.sellable_qty = 10;
    // The broker caps are tiny, yet a sell must not be stopped by them either.
    BrokerCaps caps{1.0, 1.0, 5.0};
    EXPECT_TRUE(
        check_order({Side::sell, "AAPL", 10, 100, 2.0}, limits, account, caps, true).approved.value());
    // Asking for 11 shares against 10 held fails on no_position alone, and no switch or cap is
    // added to the reasons.
    const RiskVerdict more = check_order({Side::sell, "AAPL", 11, 100, {}}, limits, account, caps, true);
    EXPECT_EQ(more.reasons, std::vector<std::string>{"no_position"});
}

// Builds a curve on consecutive days from 2 March, with each value put in both fields of the
// snapshot.
std::vector<EquitySnapshot> curve(std::initializer_list<double> values) {
    std::vector<EquitySnapshot> out;
    DayNumber day = date("2026-03-02");
    for (double v : values)
        out.push_back({day++, v, v});
    return out;
}

TEST(BotFigures, DrawdownFollowsTheRunningPeakAndStaysFiniteWhenThePeakIsNotPositive) {
    const std::vector<double> expected{0, 0, -0.1, 0};
    // The peak is 110 when the value drops to 99, so 99 / 110 − 1 = −0.1. The value 120 is a new
    // peak, back to 0.
    const std::vector<double> got = drawdown_curve(curve({100, 110, 99, 120}));
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-12) << i;
    // Curves whose running peak is zero or negative must still give finite values no higher than
    // 0.
    for (double point : drawdown_curve(curve({0, -5, 0, 10, 5}))) {
        EXPECT_TRUE(std::isfinite(point));
        EXPECT_LE(point, 0);
    }
    // The last point is measured against the peak of 10: 5 / 10 − 1 = −0.5.
    EXPECT_DOUBLE_EQ(drawdown_curve(curve({0, -5, 0, 10, 5})).back(), -0.5);

    // An empty curve gives neither a total return nor a drawdown.
    const EquityStats none = equity_stats(curve({}));
    EXPECT_FALSE(none.total_return);
    EXPECT_FALSE(none.max_drawdown);
    const EquityStats from_zero = equity_stats(curve({0, 10}));
    EXPECT_FALSE(from_zero.total_return); // a return on nothing is not a number
    EXPECT_NEAR(equity_stats(curve({100, 110, 99, 120})).max_drawdown.value(), -0.1, 1e-12);
}

TEST(BotFigures, TradeStatisticsWithTheTStatisticOfTheAverageTrade) {
    auto trades = [](std::initializer_list<double> returns) {
        std::vector<ClosedTrade> out;
        for (double r : returns)
            out.push_back({1, "AAPL", 10, 100, 100 * (1 + r), 1000 * r, r, 0, 0});
        return out;
    };
    const auto mixed = trades({0.10, -0.05, 0.04});
    const TradeStats s = trade_stats(mixed);
    // mean 0.03, sample sd 0.0754983, t = 0.03 / (0.0754983 / √3)
    EXPECT_NEAR(s.t_stat, 0.688247, 1e-6);
    EXPECT_NEAR(s.win_rate, 2.0 / 3, 1e-12);
    // Gains of 140 over losses of 50 give 2.8, and the pnls add up to 90.
    EXPECT_NEAR(s.profit_factor.value(), 140.0 / 50, 1e-9);
    EXPECT_NEAR(s.realized_pnl, 90, 1e-9);

    const auto winners = trades({0.02, 0.02});
    // With no losing trade the profit factor is left empty, and without any spread the t statistic
    // falls back to 0.
    EXPECT_FALSE(trade_stats(winners).profit_factor); // no losing trade
    EXPECT_EQ(trade_stats(winners).t_stat, 0);        // no spread
    const auto one = trades({0.05});
    EXPECT_EQ(trade_stats(one).t_stat, 0);
}

TEST(BotFigures, ExecutionQualityScoresSettledStrategyOrders) {
    const TimePoint placed = after_close("2026-03-02");
    const TimePoint open = utc("2026-03-03T14:30:00Z");
    auto filled = [&](Id id, Side side, double fill, TimePoint at) {
        Order o = order(id, side, "AAPL", 1, placed);
        o.state = OrderState::filled;
        o.fill_price = fill;
        o.filled_at = at;
        return o;
    };
    // The slippage is measured against the reference price of 100: a buy at 100.10 is 10 bps worse
    // and a sell at 99.70 is 30 bps worse, averaging 20.
    std::vector<Order> orders{filled(1, Side::buy, 100.10, open),                          // 10 bps
                              filled(2, Side::sell, 99.70, open + std::chrono::hours(24)), // 30 bps
                              order(3, Side::buy, "MSFT", 1, placed)};                     // still queued
    Order rejected = order(4, Side::buy, "NVDA", 1, placed);
    rejected.state = OrderState::rejected;
    orders.push_back(rejected);
    Order protective = filled(5, Side::sell, 50, open);
    protective.stop_loss = true;
    orders.push_back(protective);

    // The window starts an hour before the orders were placed. The 2 passed in comes back as the
    // count of timing-rule skips.
    const ExecutionQuality q = execution_quality(orders, placed - std::chrono::hours(1), 2);
    // Four orders count and the protective stop-loss sell does not. The fill rate, 2 of 3 settled
    // (66.67 %), leaves out the queued order.
    EXPECT_EQ(q.orders, 4);
    EXPECT_DOUBLE_EQ(q.fill_rate_pct.value(), 66.67);
    EXPECT_DOUBLE_EQ(q.avg_slippage_bps.value(), 20);
    // The fills came 17 hours and 41 hours after placing, so the median of the two is their mean.
    EXPECT_DOUBLE_EQ(q.median_seconds_to_fill.value(), (17.0 * 3600 + 41.0 * 3600) / 2);
    EXPECT_EQ(q.skipped_by_timing_rules, 2);

    // With no orders, the rate and the median are left empty rather than given as 0.
    const ExecutionQuality empty = execution_quality({}, placed, 0);
    EXPECT_FALSE(empty.fill_rate_pct);
    EXPECT_FALSE(empty.median_seconds_to_fill);
}

TEST(BotFigures, TheDecisionLogLimitIsBounded) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<std::size_t> limit; // none: refused
    } cases[] = {{std::nullopt, 100},
                 {"1", 1},
                 {"300", 300},
                 {"301", 300},
                 {"99999999999999999999999", 300},
                 {"0", std::nullopt},
                 {"-1", std::nullopt},
                 {"12abc", std::nullopt},
                 {"", std::nullopt},
                 {"2.5", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.value_or("(absent)")));
        const auto got = parse_decision_limit(c.text);
        if (c.limit) {
            ASSERT_TRUE(std::holds_alternative<std::size_t>(got));
            EXPECT_EQ(std::get<std::size_t>(got), *c.limit);
        } else {
            ASSERT_TRUE(std::holds_alternative<AreaError>(got));
            EXPECT_EQ(demo::http::status_of(std::get<AreaError>(got).kind), 422);
        }
    }
}

} // namespace
} // namespace selmora::demo::bot::testing
