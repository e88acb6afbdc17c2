// The road to real money: the refusals of Start in the order the gates stand, the readiness
// checklist, and the plan's limits.
#include "http/errors.hpp"
#include "bot/readiness.hpp"
#include "bot_fixture.hpp"

namespace selmora::demo::bot::testing {
namespace {

const PaperRecord proven{date("2026-01-05"), 40, 6, -0.04};
const PaperRecord short_record{date("2026-02-23"), 5, 1, -0.01};

ConnectionState authorized(bool real_money) {
    return ConnectionState{true, true, real_money, true, false, 5000.0, 25000.0};
}

// Each Case starts from defaults that pass every gate and overrides only what one scenario needs;
// a status of 0 expects no refusal, and any other status expects that HTTP status with exactly
// that detail.
TEST(BotGoLive, StartIsRefusedAtTheFirstGateThatFails) {
    struct Case {
        const char* name;
        auth::Plan plan = auth::Plan::pro;
        std::optional<LastBacktest> backtest = LastBacktest{2, {{"window", "2024"}}, {true, {}}};
        bool on_connection = true;
        std::optional<ConnectionState> connection = authorized(true);
        bool live_enabled = true;
        PaperRecord paper = proven;
        bool kill_switch = false;
        bool accept_unproven = false;
        int status = 0; // 0: may start
        nlohmann::json detail = nullptr;
    };
    const std::vector<std::string> paper_titles{"Practice period", "Practice trades"};
    // The first three cases never reach the practice-record check: with no connection, or with a
    // connection whose real_money is false, a short record still starts. The kill switch case
    // shows that accept_unproven stops helping once can_override is false, and that the switch
    // adds its own "Kill switch released" failure to the list.
    Case cases[] = {
        {.name = "ready for real money"},
        {.name = "practice account",
         .on_connection = false,
         .connection = std::nullopt,
         .paper = short_record},
        {.name = "broker practice account", .connection = authorized(false), .paper = short_record},
        {.name = "plan without automated mode",
         .plan = auth::Plan::free,
         .status = 403,
         .detail = {{"error", "upgrade_required"}, {"feature", "automated_mode"}}},
        {.name = "no backtest",
         .backtest = std::nullopt,
         .status = 409,
         .detail = {{"error", "backtest_required"}}},
        {.name = "backtest of the previous version",
         .backtest = LastBacktest{1, {}, {true, {}}},
         .status = 409,
         .detail = {{"error", "backtest_required"}}},
        {.name = "gate not passed",
         .backtest = LastBacktest{2, {}, {false, {"Sharpe below 0.5", "Fewer than 20 trades"}}},
         .status = 409,
         .detail = {{"error", "backtest_failed"}, {"reasons", {"Sharpe below 0.5", "Fewer than 20 trades"}}}},
        {.name = "connection gone",
         .connection = std::nullopt,
         .status = 409,
         .detail = {{"error", "connection_unavailable"}}},
        {.name = "connection inactive",
         .connection = ConnectionState{false, true, true, true, false, {}, {}},
         .status = 409,
         .detail = {{"error", "connection_unavailable"}}},
        {.name = "real money off on the server",
         .live_enabled = false,
         .status = 403,
         .detail = {{"error", "live_trading_disabled"}}},
        {.name = "not authorized",
         .connection = ConnectionState{true, true, true, false, false, {}, {}},
         .status = 403,
         .detail = {{"error", "trading_not_authorized"}}},
        {.name = "inside the safety delay",
         .connection = ConnectionState{true, true, true, true, true, {}, {}},
         .status = 403,
         .detail = {{"error", "trading_not_authorized"}}},
        {.name = "short practice record",
         .paper = short_record,
         .status = 409,
         .detail = {{"error", "not_ready_for_live"}, {"can_override", true}, {"failed", paper_titles}}},
        {.name = "short practice record, accepted unproven", .paper = short_record, .accept_unproven = true},
        {.name = "kill switch on: no override",
         .paper = short_record,
         .kill_switch = true,
         .accept_unproven = true,
         .status = 409,
         .detail = {{"error", "not_ready_for_live"},
                    {"can_override", false},
                    {"failed", {"Practice period", "Practice trades", "Kill switch released"}}}},
    };
    // SCOPED_TRACE tags every failure with the case name, so one failing scenario can be told from
    // the rest in the output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Strategy s;
        // The strategy is at version 2, so the LastBacktest with version 1 in "backtest of the
        // previous version" counts as no backtest at all.
        s.version = 2;
        s.last_backtest = c.backtest;
        // Only a strategy running on a connection gets a connection id; the practice-account case
        // leaves it unset and also gives no ConnectionState.
        if (c.on_connection)
            s.connection_id = 5;
        // The readiness report is built first and passed by pointer to activation_refusal, so both
        // must see the same strategy, record, connection and kill switch; a mismatch would let the
        // two disagree.
        ReadinessInput r;
        r.strategy = &s;
        r.paper = c.paper;
        r.connection = c.connection;
        r.kill_switch = c.kill_switch;
        // next_session is the date from which the report counts the remaining practice sessions
        // for earliest_paper_completion.
        r.next_session = date("2026-03-02");
        const ReadinessReport report = readiness_report(r);
        // The free plan's features lack automated_mode, which gives the 403 upgrade_required
        // refusal in that case.
        const auth::Features features = auth::features_for(c.plan);
        ActivationInput in;
        in.strategy = &s;
        in.features = &features;
        in.on_connection = c.on_connection;
        in.connection = c.connection;
        in.live_trading_enabled = c.live_enabled;
        in.readiness = &report;
        in.accept_unproven = c.accept_unproven;
        const auto refusal = activation_refusal(in);
        if (c.status == 0) {
            // gtest builds the streamed message only when the expectation fails, which is when a
            // refusal exists, so refusal-> is reached only then.
            EXPECT_FALSE(refusal) << refusal->detail.dump();
            continue;
        }
        // ASSERT_TRUE returns from the whole test, so one missing refusal ends the loop without
        // checking the cases after it.
        ASSERT_TRUE(refusal);
        // status_of maps the refusal kind to its HTTP status: here 403 for plan, server and
        // authorization refusals and 409 for the rest.
        EXPECT_EQ(demo::http::status_of(refusal->kind), c.status);
        EXPECT_EQ(refusal->detail, c.detail);
    }
}

// A report of this kind converts to JSON; this test reads the JSON form first and then the
// struct's fields.
TEST(BotGoLive, TheReadinessChecklistGroupsItsChecksAndDatesThePracticePeriod) {
    Strategy s;
    s.version = 3;
    // The backtest's version matches the strategy's version 3, so it counts as current, but its
    // gate failed with a single reason.
    s.last_backtest = LastBacktest{3, {}, {false, {"Drawdown beyond 25 %"}}};
    ReadinessInput in;
    in.strategy = &s;
    // This record counts as short: the report is not ready and still dates when the practice
    // period can end.
    in.paper = PaperRecord{date("2026-02-02"), 15, 4, -0.03};
    in.connection = authorized(true);
    in.next_session = date("2026-03-02");
    const nlohmann::json report = readiness_report(in);

    EXPECT_EQ(report["ready"], false);
    // Six of the eight checks pass, and the failed safety gate is one of the two failures.
    EXPECT_EQ(report["total"], 8);
    EXPECT_EQ(report["passed"], 6);
    // Five more sessions from Monday 2 March.
    EXPECT_EQ(report["earliest_paper_completion"], "2026-03-06");
    // Only a change of group starts a new entry, so the three-name result also proves each group's
    // checks are contiguous and come in this order.
    std::vector<std::string> groups;
    for (const auto& check : report["checks"])
        if (groups.empty() || groups.back() != check["group"])
            groups.push_back(check["group"]);
    EXPECT_EQ(groups, (std::vector<std::string>{"out_of_sample", "paper", "operations"}));
    // Item 1 is the safety gate check; its detail joins the gate's reasons into one sentence.
    EXPECT_EQ(report["checks"][1]["detail"], "The safety gate did not pass: Drawdown beyond 25 %.");
    // With a failed safety gate among the failures, no override is offered, unlike the short
    // practice record alone in the start test, where can_override was true.
    EXPECT_EQ(report["can_override"], false);

    // The gate is passed in place through the optional, and the proven record replaces the short
    // one; this time the report is read as the struct.
    s.last_backtest->gate = {true, {}};
    in.paper = proven;
    const ReadinessReport ready = readiness_report(in);
    EXPECT_TRUE(ready.ready);
    // Once the practice record is complete, no completion date is given.
    EXPECT_FALSE(ready.earliest_paper_completion);
    EXPECT_TRUE(ready.failed.empty());
}

// For each plan, exactly max_strategies drafts are accepted, the next one is refused, and starting
// is allowed only when the plan has automated_mode.
TEST(BotPlans, EachPlanHoldsItsStrategyLimitAndOnlyAutomatedPlansMayStart) {
    for (const auth::Plan plan : {auth::Plan::free, auth::Plan::pro, auth::Plan::max, auth::Plan::ultra}) {
        SCOPED_TRACE(std::string(auth::plan_id(plan)));
        BotRig rig;
        // The rig looks up each user's plan in this map, so it must be set before any call.
        rig.plans[BotRig::user] = plan;
        const auth::Features& features = auth::features_for(plan);
        StrategyDraft draft;
        draft.kind = "trend";
        draft.symbols = {"AAPL"};
        // The first created id is kept so that the same strategy can later be started.
        std::optional<Id> first;
        for (int i = 0; i < features.max_strategies; ++i) {
            const auto made = rig.bot.create_strategy(BotRig::user, draft, before_open("2026-03-02"));
            ASSERT_TRUE(std::holds_alternative<Strategy>(made)) << i;
            if (!first)
                first = std::get<Strategy>(made).id;
        }
        // One past the plan's limit is refused with limit_reached, while every earlier creation
        // passed.
        const auto over = rig.bot.create_strategy(BotRig::user, draft, before_open("2026-03-02"));
        ASSERT_TRUE(std::holds_alternative<AreaError>(over));
        EXPECT_EQ(std::get<AreaError>(over).detail["error"], "limit_reached");
        // Another account's strategies do not count against this one.
        EXPECT_TRUE(std::holds_alternative<Strategy>(rig.bot.create_strategy(BotRig::user + 1, draft, {})));

        // The gate is recorded as passed, so for this practice strategy only the plan can refuse
        // the start.
        rig.bot.record_backtest(BotRig::user, *first, {}, {true, {}});
        const auto started = rig.bot.activate(BotRig::user, *first, false, before_open("2026-03-02"));
        if (features.automated_mode) {
            ASSERT_TRUE(std::holds_alternative<Strategy>(started));
            EXPECT_EQ(std::get<Strategy>(started).status, "active");
        } else {
            ASSERT_TRUE(std::holds_alternative<AreaError>(started));
            EXPECT_EQ(std::get<AreaError>(started).detail["error"], "upgrade_required");
        }
    }
}

// Pausing lets redefine go through; redefine raises the version from 1 to 2 and drops the last
// backtest, so the next start is refused until a new backtest is run.
TEST(BotStrategies, ANewDefinitionIsANewVersionThatNeedsAFreshBacktest) {
    BotRig rig;
    const Strategy s = rig.start({"AAPL"}, "ask", "2026-03-02");
    EXPECT_FALSE(nlohmann::json(s)["last_backtest"].is_null());
    rig.bot.pause(BotRig::user, s.id);
    // The new definition adds MSFT to the symbols; the other arguments stay as given.
    const auto changed = rig.bot.redefine(BotRig::user, s.id, {"AAPL", "MSFT"}, {}, 15);
    ASSERT_TRUE(std::holds_alternative<Strategy>(changed));
    EXPECT_EQ(std::get<Strategy>(changed).version, 2);
    EXPECT_TRUE(nlohmann::json(std::get<Strategy>(changed))["last_backtest"].is_null());
    const auto restart = rig.bot.activate(BotRig::user, s.id, false, before_open("2026-03-03"));
    ASSERT_TRUE(std::holds_alternative<AreaError>(restart));
    EXPECT_EQ(std::get<AreaError>(restart).detail["error"], "backtest_required");

    // An active strategy is paused before it is deleted.
    const Strategy other = rig.start({"NVDA"}, "auto", "2026-03-02");
    // Removing an active strategy pauses and deletes it in one call; after that, pausing does
    // nothing and a second remove returns false because nothing is left.
    EXPECT_TRUE(rig.bot.remove(BotRig::user, other.id));
    rig.bot.pause(BotRig::user, other.id);
    EXPECT_FALSE(rig.bot.remove(BotRig::user, other.id));
}

// Each case changes one thing in a valid draft; an accepted draft must come back with symbols AAPL
// and MSFT, and a refused one must name its field and leave nothing stored.
TEST(BotStrategies, ADraftIsCheckedBeforeItIsKept) {
    struct Case {
        const char* name;
        void (*change)(StrategyDraft&);
        const char* field; // nullptr: accepted
    } cases[] = {
        {"as given", [](StrategyDraft&) {}, nullptr},
        {"lower-case, doubled symbols",
         [](StrategyDraft& d) {
             // Symbols are trimmed and upper-cased, blanks are dropped and duplicates merged, so
             // this list comes out as AAPL and MSFT, as checked below.
             d.symbols = {"aapl", " AAPL ", "", "msft"};
         },
         nullptr},
        {"no symbols",
         [](StrategyDraft& d) {
             // Symbols that are blank after trimming count as none.
             d.symbols = {" ", ""};
         },
         "symbols"},
        {"31 symbols",
         [](StrategyDraft& d) {
             d.symbols.clear();
             // The loop builds 31 distinct, well-formed symbols, so only their count can cause the
             // refusal.
             for (int i = 0; i < 31; ++i)
                 d.symbols.push_back("S" + std::to_string(i));
         },
         "symbols"},
        {"not a symbol", [](StrategyDraft& d) { d.symbols = {"AAPL; DROP"}; }, "symbols"},
        {"allocation 0", [](StrategyDraft& d) { d.allocation_pct = 0; }, "allocation_pct"},
        {"allocation 101", [](StrategyDraft& d) { d.allocation_pct = 101; }, "allocation_pct"},
        {"name of 101 characters", [](StrategyDraft& d) { d.name = std::string(101, 'n'); }, "name"},
        {"unknown permission", [](StrategyDraft& d) { d.approval = "sometimes"; }, "approval"},
        {"no kind", [](StrategyDraft& d) { d.kind.clear(); }, "kind"},
        {"bet size of 10 %", [](StrategyDraft& d) { d.params["risk_per_trade_pct"] = 10; }, "params"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRig rig;
        StrategyDraft draft;
        draft.kind = "trend";
        draft.symbols = {"AAPL", "MSFT"};
        // The change is applied to a valid base draft, so any refusal comes from that change
        // alone.
        c.change(draft);
        const auto made = rig.bot.create_strategy(BotRig::user, draft, {});
        if (!c.field) {
            ASSERT_TRUE(std::holds_alternative<Strategy>(made));
            EXPECT_EQ(std::get<Strategy>(made).symbols, (std::vector<std::string>{"AAPL", "MSFT"}));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<AreaError>(made));
        EXPECT_EQ(demo::http::status_of(std::get<AreaError>(made).kind), 422);
        // A 422 detail is a list of items; the second element of the first item's loc holds the
        // field name.
        EXPECT_EQ(std::get<AreaError>(made).detail[0]["loc"][1], c.field);
        // A refused draft is not stored, not even partly.
        EXPECT_TRUE(rig.bot.strategies(BotRig::user).empty());
    }
}

} // namespace
} // namespace selmora::demo::bot::testing
