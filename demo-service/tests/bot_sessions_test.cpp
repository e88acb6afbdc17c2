// A session is evaluated once per strategy (run-once pressed again answers what was decided
// then and records nothing), the strategies of one account are netted, parameters are checked
// where a strategy is defined, the decision log's kept answer follows every decision, and the
// server's real-money switch.
#include "bot_fixture.hpp"
#include "http/errors.hpp"
#include "store/store.hpp"
#include "temp_files.hpp"

#include <filesystem>

namespace selmora::demo::bot::testing {
namespace {

using namespace std::chrono_literals;
constexpr UserId user = BotRig::user;

// Adds up the sizes of the database file and its write-ahead log beside it, skipping any that does
// not exist. A write that has only reached the log still changes the total, which is what the
// repeated-press test relies on.
std::uintmax_t bytes_on_disk(const std::filesystem::path& db) {
    std::uintmax_t total = 0;
    // The empty suffix names the main file itself; "-wal" names SQLite's write-ahead log next to
    // it.
    for (const char* suffix : {"", "-wal"})
        if (std::filesystem::exists(db.string() + suffix))
            total += std::filesystem::file_size(db.string() + suffix);
    return total;
}

// The same completed session is replayed on every press. Later presses change nothing: no new
// signal calls, no new decisions and no new approval request once the first one has expired.
TEST(BotSessions, RunOnceAgainAnswersTheSameAndNeverReproposesAnExpiredRequest) {
    BotRig rig;
    // With the per-order cap as large as the whole slice, risk sizing neither splits nor refuses
    // the entry. The only thing left to watch is the approval.
    rig.limits[user].max_order_value = 50000; // the whole slice in one order
    rig.start({"AAPL", "MSFT"}, "ask", "2026-03-02");
    rig.signals.enter("AAPL", "2026-03-03", 95.0);
    // The first press after the close evaluates the session. One entry signal gives exactly one
    // result, which waits for approval because the strategy asks.
    const RunOnce first = rig.bot.run_once(user, after_close("2026-03-03"));
    ASSERT_EQ(first.results.size(), 1u);
    EXPECT_EQ(first.results[0].state, "pending_approval");
    EXPECT_FALSE(first.repeated);
    ASSERT_EQ(rig.bot.approvals(user, after_close("2026-03-03")).size(), 1u);
    // These counts are taken right after the only real evaluation. Every later press and the
    // scheduled run are measured against them.
    const auto decisions = rig.bot.decisions(user, 1000).size();
    const auto calls = rig.signals.calls.size();

    // Five minutes later the same session is still the last completed one. The answer is therefore
    // replayed, with repeated set and the original evaluation time kept.
    const RunOnce again = rig.bot.run_once(user, after_close("2026-03-03") + 5min);
    EXPECT_TRUE(again.repeated);
    // The results are compared as JSON so that every field must match, not only the count or the
    // states.
    EXPECT_EQ(nlohmann::json(again.results), nlohmann::json(first.results));
    EXPECT_EQ(again.evaluated_at, first.evaluated_at);
    // The scheduled evaluation of the same session does not evaluate it again either.
    rig.bot.evaluate_day(date("2026-03-03"));
    // The scheduled run for that session neither asked the signal source again nor logged a
    // decision.
    EXPECT_EQ(rig.signals.calls.size(), calls);
    EXPECT_EQ(rig.bot.decisions(user, 1000).size(), decisions);

    // Next morning, after the open it was meant for: the request expired, and pressing again
    // (the last completed session is still the same) proposes nothing new.
    const TimePoint midday = utc("2026-03-04T17:00:00Z");
    // The session is not evaluated again, but the replayed result shows the request's current
    // state, which is now expired because its open has passed.
    const RunOnce late = rig.bot.run_once(user, midday);
    EXPECT_TRUE(late.repeated);
    ASSERT_EQ(late.results.size(), 1u);
    EXPECT_EQ(late.results[0].state, "expired");
    EXPECT_TRUE(rig.bot.approvals(user, midday).empty());
    // Nothing was ordered, because the request expired without an answer.
    EXPECT_TRUE(rig.orders().empty());
    EXPECT_EQ(rig.bot.decisions(user, 1000).size(), decisions);

    // The next session is evaluated once, by whichever comes first.
    rig.bot.evaluate_day(date("2026-03-04"));
    // Two new signal calls, one for each of the strategy's two symbols. The scheduled run got to
    // the new session first.
    EXPECT_EQ(rig.signals.calls.size(), calls + 2);
    // A press after that session's close finds it already evaluated. It only replays the session
    // and makes no further signal calls.
    EXPECT_TRUE(rig.bot.run_once(user, after_close("2026-03-04") + 1min).repeated);
    EXPECT_EQ(rig.signals.calls.size(), calls + 2);
}

// Three hundred presses of the same session must leave both the decision log and the database file
// exactly as the first press left them.
TEST(BotSessions, HundredsOfPressesAddNoRowAndNoByte) {
    // A fresh file in a temporary folder, so the measured sizes come only from this test.
    demo::testing::TempFolder folder;
    const auto db = folder.path / "bot.db";
    store::Store store(db.string());
    BotRig rig;
    rig.limits[user].max_order_value = 50000;
    // Attaching the store makes the bot write its rows to this file. Only then can bytes_on_disk
    // see any write.
    rig.bot.attach(store);
    rig.start({"AAPL", "MSFT", "JPM"}, "ask", "2026-03-02");
    rig.signals.enter("AAPL", "2026-03-03", 95.0);
    rig.signals.enter("JPM", "2026-03-03", 95.0);
    // The only press expected to write. The two entry signals give two results.
    rig.bot.run_once(user, after_close("2026-03-03"));
    const auto decisions = rig.bot.decisions(user, 100000).size();
    const auto bytes = bytes_on_disk(db);
    // Every press falls inside the same completed session, one second apart. Each one must still
    // answer both results.
    for (int i = 0; i < 300; ++i) {
        const RunOnce run = rig.bot.run_once(user, after_close("2026-03-03") + std::chrono::seconds(i));
        ASSERT_EQ(run.results.size(), 2u);
        // Listing approvals on each pass is included too, so reads done by that call are held to
        // the same no-write rule.
        rig.bot.approvals(user, after_close("2026-03-03") + std::chrono::seconds(i));
    }
    EXPECT_EQ(rig.bot.decisions(user, 100000).size(), decisions);
    // After the loop the file and its log are the same size as after the first press.
    EXPECT_EQ(bytes_on_disk(db), bytes);
}

// Two strategies of one account trade the same symbol. The exit of one is decided before the
// other's entry, and the entry is skipped as netted, whatever the order in which the strategies
// were started.
TEST(BotNetting, AnExitWinsOverAnotherStrategysEntryOnTheSameAccount) {
    BotRig rig;
    rig.limits[user].max_order_value = 50000;
    // The buyer comes first in the book; the seller's exit must still be decided before it.
    const Strategy buyer = rig.start({"AAPL"}, "ask", "2026-03-02");
    // The seller runs on auto so that its entry fills without an approval, giving the account a
    // position to exit.
    const Strategy seller = rig.start({"AAPL"}, "auto", "2026-03-02");
    Signal enter;
    enter.action = SignalAction::enter;
    enter.stop = 90;
    // Scripted signals are keyed by strategy, symbol and session. Only the seller enters in the
    // first session.
    rig.signals.by_strategy[{seller.id, "AAPL", date("2026-03-02")}] = enter;
    rig.bot.evaluate_day(date("2026-03-02"));
    // The entry placed in the first session fills at the second session's open, which leaves one
    // position.
    rig.bot.evaluate_day(date("2026-03-03")); // filled at this open
    ASSERT_EQ(rig.positions().size(), 1u);
    // Switching the seller to ask makes its exit wait as an approval. The test can then read its
    // side and strategy.
    rig.bot.set_approval(user, seller.id, "ask");

    Signal exit;
    exit.action = SignalAction::exit;
    rig.signals.by_strategy[{seller.id, "AAPL", date("2026-03-04")}] = exit;
    // In the same session the seller exits and the buyer enters the same symbol on the same
    // account.
    rig.signals.by_strategy[{buyer.id, "AAPL", date("2026-03-04")}] = enter;
    rig.bot.evaluate_day(date("2026-03-04"));
    const auto asked = rig.bot.approvals(user, after_close("2026-03-04"));
    // One question only, for the seller's sell. The buyer's buy never became a request.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].side, Side::sell);
    EXPECT_EQ(asked[0].strategy_id, seller.id);
    // The last decision logged on the symbol is the buyer's skip, flagged as netted in its inputs.
    const Decision& netted = rig.last_decision("AAPL");
    EXPECT_EQ(netted.strategy_id, buyer.id);
    EXPECT_EQ(netted.action, "skip");
    EXPECT_EQ(netted.inputs.value("netted", false), true);

    // Another account is not netted against this one.
    rig.limits[user + 1].max_order_value = 50000;
    const auto other = rig.bot.create_strategy(user + 1, StrategyDraft{"", "trend", {"AAPL"}, 20, {}, {}, "ask"},
                                               before_open("2026-03-05"));
    ASSERT_TRUE(std::holds_alternative<Strategy>(other));
    // Recording a passing backtest lets the activation below go through without accepting an
    // unproven strategy.
    rig.bot.record_backtest(user + 1, std::get<Strategy>(other).id, {}, {true, {}});
    rig.bot.activate(user + 1, std::get<Strategy>(other).id, false, before_open("2026-03-05"));
    rig.signals.by_strategy[{seller.id, "AAPL", date("2026-03-05")}] = exit;
    rig.signals.by_strategy[{std::get<Strategy>(other).id, "AAPL", date("2026-03-05")}] = enter;
    // The first account's seller exits again while the other account enters. The other account's
    // entry is still asked, so netting stays within one account.
    rig.bot.evaluate_day(date("2026-03-05"));
    EXPECT_EQ(rig.bot.approvals(user + 1, after_close("2026-03-05")).size(), 1u);
}

TEST(BotStrategies, ParametersAreCheckedOnCreateAndRedefine) {
    struct Case {
        const char* name;
        auth::Plan plan;
        std::map<std::string, double> params;
        // Zero means accepted; any other value is the expected HTTP status.
        int status; // 0: accepted
        // For 422 answers, the parameter name expected last in the error's location path.
        std::string field = "";
    };
    // Defaults are accepted on pro, while changed values need the max plan. Out-of-range,
    // non-finite and unknown names are refused with 422 naming the field, even on max.
    const Case cases[] = {
        {"defaults on pro", auth::Plan::pro, {{"rsi_max", 70}, {"risk_per_trade_pct", 1}}, 0},
        {"custom on max", auth::Plan::max, {{"rsi_max", 80}}, 0},
        {"custom on pro", auth::Plan::pro, {{"rsi_max", 80}}, 403},
        {"below the range", auth::Plan::max, {{"rsi_max", -5}}, 422, "rsi_max"},
        {"above the range", auth::Plan::max, {{"momentum_days", 6000}}, 422, "momentum_days"},
        {"huge", auth::Plan::max, {{"atr_stop", 1e308}}, 422, "atr_stop"},
        {"not finite", auth::Plan::max, {{"atr_stop", std::numeric_limits<double>::infinity()}}, 422, "atr_stop"},
        {"unknown name", auth::Plan::max, {{"leverage", 3}}, 422, "leverage"},
        {"bet size of 10 %", auth::Plan::max, {{"risk_per_trade_pct", 10}}, 422, "risk_per_trade_pct"},
        {"market filter 2", auth::Plan::max, {{"market_filter", 2}}, 422, "market_filter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRig rig;
        rig.plans[user] = c.plan;
        StrategyDraft draft;
        draft.kind = "selmora_core";
        draft.symbols = {"AAPL"};
        draft.params = c.params;
        const auto made = rig.bot.create_strategy(user, draft, {});
        // The same definition given to an existing strategy.
        draft.params.clear();
        const auto plain = rig.bot.create_strategy(user, draft, {});
        ASSERT_TRUE(std::holds_alternative<Strategy>(plain));
        // Redefines the plain strategy with the same symbols, the case's parameters and an
        // allocation of 20.
        const auto changed = rig.bot.redefine(user, std::get<Strategy>(plain).id, {"AAPL"}, c.params, 20);
        // Creating and redefining must answer the same way for every case.
        for (const auto* answer : {&made, &changed}) {
            if (c.status == 0) {
                ASSERT_TRUE(std::holds_alternative<Strategy>(*answer));
                EXPECT_EQ(std::get<Strategy>(*answer).params, c.params);
                continue;
            }
            ASSERT_TRUE(std::holds_alternative<AreaError>(*answer));
            const AreaError& e = std::get<AreaError>(*answer);
            EXPECT_EQ(demo::http::status_of(e.kind), c.status);
            if (c.status == 403) {
                EXPECT_EQ(e.detail["error"], "upgrade_required");
                EXPECT_EQ(e.detail["feature"], "custom_parameters");
            } else {
                // A 422 detail is a list of errors; the first one must point at body, params and
                // the offending name.
                EXPECT_EQ(e.detail[0]["loc"], nlohmann::json({"body", "params", c.field}));
            }
        }
        // The plain strategy starts at version 1. An accepted redefine moves it to 2, and a
        // refused one leaves it at 1.
        EXPECT_EQ(std::get<Strategy>(rig.bot.strategy(user, std::get<Strategy>(plain).id)).version,
                  c.status == 0 ? 2 : 1);
    }
}

// The decision log's serialized text is kept between reads, and it is rebuilt once a connection
// removal adds a stop decision.
TEST(BotDecisionLog, TheKeptAnswerFollowsADisconnectPause) {
    BotRig rig;
    rig.connections[{user, 5}] = ConnectionState{true, true, false, true, false, 5000.0, 25000.0};
    // The strategy runs on connection 5, the one whose state was set just above.
    rig.start({"AAPL"}, "ask", "2026-03-02", Id{5});
    rig.bot.evaluate_day(date("2026-03-02"));
    const auto before = rig.bot.decisions_text(user, 300);
    // A second read with nothing changed in between gives the same text.
    EXPECT_EQ(rig.bot.decisions_text(user, 300), before); // kept while nothing changes
    // Removing connection 5 pauses the strategy and logs a stop decision. The kept text must take
    // that decision in.
    rig.bot.connection_removed(user, 5, "Main desk", false, after_close("2026-03-02") + 5min);
    const auto after = nlohmann::json::parse(*rig.bot.decisions_text(user, 300));
    // The rebuilt text has as many entries as the structured log, and exactly one more than
    // before.
    EXPECT_EQ(after.size(), rig.bot.decisions(user, 300).size());
    EXPECT_EQ(after.size(), nlohmann::json::parse(*before).size() + 1);
    // The newest decision comes first, so the stop is at index 0.
    EXPECT_EQ(after[0]["action"], "stop");
}

// The server-wide real-money switch is checked on every activation, both before and after a
// strategy has run.
TEST(BotGoLive, TheRealMoneySwitchOpensAndClosesTheRoad) {
    BotRig rig;
    rig.bot.set_live_trading(false);
    rig.connections[{user, 9}] = ConnectionState{true, true, true, true, false, 5000.0, 25000.0};
    // Fields in order: name, kind, symbols, allocation, parameters, connection and approval mode.
    StrategyDraft draft{"Live", "trend", {"AAPL"}, 20, {}, Id{9}, "ask"};
    const Strategy s = std::get<Strategy>(rig.bot.create_strategy(user, draft, before_open("2026-03-02")));
    rig.bot.record_backtest(user, s.id, {}, {true, {}});
    // Tries to activate the strategy and answers "started" or the error code from the refusal's
    // detail.
    auto code = [&](bool accept_unproven) {
        const auto started = rig.bot.activate(user, s.id, accept_unproven, before_open("2026-03-02"));
        return std::holds_alternative<Strategy>(started)
                   ? std::string("started")
                   : std::get<AreaError>(started).detail.value("error", std::string());
    };
    // With the switch off, activation is refused even when an unproven strategy is accepted.
    EXPECT_EQ(code(true), "live_trading_disabled");
    rig.bot.set_live_trading(true);
    // With the switch on, the strategy is still refused unless its unproven state is accepted.
    EXPECT_EQ(code(false), "not_ready_for_live");
    EXPECT_EQ(code(true), "started");
    // Pausing first makes the next call a fresh activation. Turning the switch off then refuses it
    // again.
    rig.bot.pause(user, s.id);
    rig.bot.set_live_trading(false);
    EXPECT_EQ(code(true), "live_trading_disabled");
}

} // namespace
} // namespace selmora::demo::bot::testing
