/*
 * Drives a real Bot with prices and signals the test scripts per symbol and day, plus hook state
 * it can change while the bot runs. ScriptedSignals prices each signal from ScriptedPrices, so a
 * scripted bar sets both the trade price and the signal's close. BotRig owns both sources, the
 * maps behind every hook and the Bot, and gives helpers to start strategies and read orders,
 * positions and decisions. The hooks read that state under BotRig's mutex, so tests change it
 * through the maps under the same lock or through kill_switch and the atomic halt.
 */
#pragma once
// A bot wired to scripted prices and signals, with hooks the tests can turn: risk limits, the
// global halt, plans and broker connections. Days are March 2026 sessions (Eastern standard time,
// so the close is 21:00 UTC).
#include "bot/bot.hpp"
#include "market_test_clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace selmora::demo::bot::testing {

using market::testing::date;
using market::testing::utc;

// Every symbol trades flat at `flat` unless a bar is set.
class ScriptedPrices final : public PriceSource {
  public:
    double flat = 100;
    std::map<std::pair<std::string, DayNumber>, DayBar> bars;

    void set(const std::string& symbol, const std::string& day, DayBar bar) {
        bars[{symbol, date(day)}] = bar;
    }
    std::optional<DayBar> bar(std::string_view symbol, DayNumber day) const override {
        const auto it = bars.find({std::string(symbol), day});
        if (it != bars.end())
            return it->second;
        // All four fields of an unscripted bar are `flat`, so any price the bot reads for it is
        // 100 by default.
        return DayBar{flat, flat, flat, flat};
    }
};

// No signal unless one is scripted for (symbol, day), or for one strategy on it; every call is
// recorded.
class ScriptedSignals final : public SignalSource {
  public:
    // Only a reference is kept: the prices must outlive these signals, which BotRig ensures by
    // declaring prices first.
    explicit ScriptedSignals(const ScriptedPrices& prices) : m_prices(prices) {}
    std::map<std::pair<std::string, DayNumber>, Signal> script;
    // A strategy-specific signal wins over the per-symbol script, so one strategy can be steered
    // apart from others on the same symbol.
    std::map<std::tuple<Id, std::string, DayNumber>, Signal> by_strategy; // before `script`
    // The lock covers only the calls log; script and by_strategy are read without it, so they
    // should be set before the bot evaluates.
    mutable std::mutex mutex;
    mutable std::vector<std::tuple<Id, std::string, DayNumber>> calls;

    void enter(const std::string& symbol, const std::string& day, std::optional<double> stop = std::nullopt) {
        Signal s;
        s.action = SignalAction::enter;
        s.stop = stop;
        s.reason = "breakout";
        // The scripted entry carries a fixed reason and one explanation step, so tests see them
        // reach the decision.
        s.steps = {{"Trend", "Above its 200-day average"}};
        script[{symbol, date(day)}] = s;
    }
    void exit(const std::string& symbol, const std::string& day) {
        Signal s;
        s.action = SignalAction::exit;
        script[{symbol, date(day)}] = s;
    }
    // An unscripted day returns a default Signal rather than nothing, still priced at that day's
    // close; bar never returns empty here, so the dereference has a value.
    std::optional<Signal> evaluate(const Strategy& strategy, std::string_view symbol, DayNumber day,
                                   bool) const override {
        {
            std::lock_guard lock(mutex);
            calls.emplace_back(strategy.id, std::string(symbol), day);
        }
        Signal out;
        if (const auto own = by_strategy.find({strategy.id, std::string(symbol), day}); own != by_strategy.end())
            out = own->second;
        else if (const auto it = script.find({std::string(symbol), day}); it != script.end())
            out = it->second;
        out.price = m_prices.bar(symbol, day)->close;
        out.inputs = {{"close", out.price}};
        return out;
    }

  private:
    const ScriptedPrices& m_prices;
};

// After the close of `day` (UTC 21:30 in March before daylight saving).
inline TimePoint after_close(const std::string& day) {
    return utc(day + "T21:30:00Z");
}
inline TimePoint before_open(const std::string& day) {
    // 13:00 UTC, which is 08:00 Eastern standard time, before that day's session.
    return utc(day + "T13:00:00Z");
}

// Bot is declared last because its hooks capture this and read the maps, mutex and halt above it,
// which must already be constructed.
struct BotRig {
    static constexpr UserId user = 7;

    ScriptedPrices prices;
    ScriptedSignals signals{prices};
    std::mutex mutex; // guards the hooks' state
    std::map<UserId, risk::RiskSettings> limits;
    std::map<UserId, auth::Plan> plans;
    std::map<std::pair<UserId, Id>, ConnectionState> connections;
    std::atomic<bool> halt{false};
    std::map<std::string, std::string> news_holds; // symbol → the news check's reason
    Bot bot{hooks()};

    BotHooks hooks() {
        BotHooks h;
        h.signals = &signals;
        h.prices = &prices;
        h.risk_settings = [this](UserId u) {
            std::lock_guard lock(mutex);
            // operator[] inserts default settings for a user with none, so an unset user gets
            // default risk limits.
            return limits[u];
        };
        h.global_halt = [this] { return halt.load(); };
        h.features = [this](UserId u) {
            std::lock_guard lock(mutex);
            const auto it = plans.find(u);
            // A user with no plan set gets pro features.
            return auth::features_for(it == plans.end() ? auth::Plan::pro : it->second);
        };
        h.connection = [this](UserId u, Id id) -> std::optional<ConnectionState> {
            std::lock_guard lock(mutex);
            const auto it = connections.find({u, id});
            if (it == connections.end())
                return std::nullopt;
            return it->second;
        };
        // A symbol with no entry has no news hold; an entry's text is returned as the reason.
        h.news_hold = [this](std::string_view symbol, TimePoint) -> std::optional<std::string> {
            std::lock_guard lock(mutex);
            const auto it = news_holds.find(std::string(symbol));
            if (it == news_holds.end())
                return std::nullopt;
            return it->second;
        };
        h.live_trading_enabled = true;
        return h;
    }

    void kill_switch(bool on) {
        std::lock_guard lock(mutex);
        // Sets the kill switch only in the rig user's risk settings, which the bot reads through
        // risk_settings.
        limits[user].kill_switch = on;
    }

    // A strategy with a passing backtest, started before `start_day`'s close.
    Strategy start(std::vector<std::string> symbols, const std::string& approval,
                   const std::string& start_day, std::optional<Id> connection = std::nullopt) {
        // Creation and activation happen before start_day's open, with a passing backtest recorded
        // between them; if either step fails, the EXPECT reports it and std::get then throws
        // std::bad_variant_access.
        StrategyDraft draft;
        draft.kind = "trend";
        draft.symbols = std::move(symbols);
        draft.approval = approval;
        draft.connection_id = connection;
        const auto created = bot.create_strategy(user, draft, before_open(start_day));
        EXPECT_TRUE(std::holds_alternative<Strategy>(created));
        const Id id = std::get<Strategy>(created).id;
        bot.record_backtest(user, id, {{"window", "2024"}}, {true, {}});
        const auto started = bot.activate(user, id, false, before_open(start_day));
        EXPECT_TRUE(std::holds_alternative<Strategy>(started));
        return std::get<Strategy>(started);
    }

    std::vector<Order> orders() {
        std::vector<Order> out;
        // The ledger is read only inside with_practice_account, and its orders are copied out.
        bot.with_practice_account(user, [&](const PracticeLedger& l) { out = l.orders(); });
        return out;
    }
    std::vector<Position> positions() {
        std::vector<Position> out;
        bot.with_practice_account(user, [&](const PracticeLedger& l) { out = l.positions(); });
        return out;
    }
    // The newest decision on `symbol`.
    Decision last_decision(const std::string& symbol) {
        // Scans at most 300 decisions; if none is on the symbol, records a non-fatal failure and
        // returns a default Decision so the test keeps running.
        for (const Decision& d : bot.decisions(user, 300))
            if (d.symbol == symbol)
                return d;
        ADD_FAILURE() << "no decision on " << symbol;
        return {};
    }
};

} // namespace selmora::demo::bot::testing
