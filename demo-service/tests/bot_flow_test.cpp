// The bot over scripted days: approvals answered at once from many threads, the two stop
// switches on every road to an order, limits and broker caps, and the trading-day catch-up.
#include "http/errors.hpp"
#include "bot/scheduler.hpp"
#include "bot_fixture.hpp"

#include <latch>
#include <thread>

namespace selmora::demo::bot::testing {
namespace {

constexpr UserId user = BotRig::user;

std::size_t orders_on(const std::vector<Order>& orders, const std::string& symbol) {
    return static_cast<std::size_t>(
        std::count_if(orders.begin(), orders.end(), [&](const Order& o) { return o.symbol == symbol; }));
}

// Each of the eight symbols gets a pending request, and four threads answer it at the same moment,
// two approving and two rejecting. Exactly one answer per request must succeed, and every losing
// answer must get a 409 with the fixed detail text. A winning reject places no order, so the
// orders placed must equal the number of winning approvals.
TEST(BotApprovals, ApproveAndRejectRacingOnOneRequestLetExactlyOneWinAndPlaceAtMostOneOrder) {
    BotRig rig;
    const std::vector<std::string> symbols{"AAPL", "MSFT", "NVDA", "JPM", "COST", "AMZN", "META", "GOOGL"};
    // In "ask" mode the day's evaluation asks for approval instead of ordering, so after 2 March
    // there are no orders and one pending request for each symbol.
    rig.start(symbols, "ask", "2026-03-02");
    for (const std::string& s : symbols)
        rig.signals.enter(s, "2026-03-02");
    rig.bot.evaluate_day(date("2026-03-02"));
    const auto pending = rig.bot.approvals(user, after_close("2026-03-02"));
    ASSERT_EQ(pending.size(), symbols.size());
    EXPECT_TRUE(rig.orders().empty());

    const TimePoint now = utc("2026-03-03T01:00:00Z");
    std::size_t approvals_won = 0;
    for (const ApprovalRequest& request : pending) {
        SCOPED_TRACE(request.symbol);
        // An even index is passed as approve=true and an odd index as approve=false, so slots 0
        // and 2 approve while slots 1 and 3 reject.
        constexpr int racers = 4; // approve, reject, approve, reject
        // Each thread waits at the latch until all four have arrived, so the answers really do
        // race on the same request.
        std::latch go(racers);
        // Every slot starts as an AreaError, so a slot that is never written counts as a loss.
        // Each thread writes only its own index, so no lock is needed.
        std::vector<Result<nlohmann::json>> answers(racers, AreaError{});
        std::vector<std::thread> threads;
        for (int i = 0; i < racers; ++i)
            threads.emplace_back([&, i] {
                go.arrive_and_wait();
                // The lambda captures i by value because the loop variable moves on; the rest is
                // captured by reference and outlives the threads, which are joined below.
                answers[i] = rig.bot.answer(user, request.id, i % 2 == 0, now);
            });
        for (auto& t : threads)
            t.join();
        int won = 0;
        for (int i = 0; i < racers; ++i) {
            if (std::holds_alternative<nlohmann::json>(answers[i])) {
                ++won;
                // Only winning approvals are counted, because only they can place an order. This
                // total is checked against the order count once all eight requests are done.
                approvals_won += i % 2 == 0 ? 1 : 0;
            } else {
                const AreaError& e = std::get<AreaError>(answers[i]);
                EXPECT_EQ(demo::http::status_of(e.kind), 409);
                EXPECT_EQ(e.detail, "This request was already answered. Nothing more was traded.");
            }
        }
        EXPECT_EQ(won, 1);
        // The bound is at most one rather than exactly one, because the winner may be a reject.
        EXPECT_LE(orders_on(rig.orders(), request.symbol), 1u);
    }
    // For example, if five of the eight winners approved, exactly five orders exist and no request
    // left two.
    EXPECT_EQ(rig.orders().size(), approvals_won);
    // Once every request has been answered, none is pending any more.
    EXPECT_TRUE(rig.bot.approvals(user, now).empty());
}

TEST(BotApprovals, LapsedAnsweredAndForeignRequestsAreRefusedWithoutAnOrder) {
    BotRig rig;
    // The largest-order limit is set to 20000 before the strategy starts.
    rig.limits[user].max_order_value = 20000;
    rig.start({"AAPL", "MSFT"}, "ask", "2026-03-02");
    // The third argument gives the AAPL entry a stop of 95. MSFT gets none, which the JSON checks
    // below tell apart.
    rig.signals.enter("AAPL", "2026-03-02", 95.0);
    rig.signals.enter("MSFT", "2026-03-02");
    rig.bot.evaluate_day(date("2026-03-02"));
    const auto pending = rig.bot.approvals(user, after_close("2026-03-02"));
    ASSERT_EQ(pending.size(), 2u);
    // The order of the pending list is not relied on, so each request is picked out by its symbol.
    const ApprovalRequest& aapl = pending[0].symbol == "AAPL" ? pending[0] : pending[1];
    const ApprovalRequest& msft = pending[0].symbol == "AAPL" ? pending[1] : pending[0];

    // The request carries its stop, its steps, and lapses at the next session's open.
    const nlohmann::json shown = aapl;
    EXPECT_EQ(shown["side"], "buy");
    EXPECT_EQ(shown["stop"], 95.0);
    // A request made after the 2 March close expires at the 3 March open, 14:30 UTC.
    EXPECT_EQ(shown["expires_at"], "2026-03-03T14:30:00Z");
    EXPECT_EQ(shown["reasoning"]["steps"][0]["title"], "Trend");
    // A request with no stop leaves out the key entirely rather than writing null.
    EXPECT_FALSE(nlohmann::json(msft).contains("stop"));

    // A rejection made before expiry succeeds with result "skipped", and the logged MSFT decision
    // moves to "declined".
    const auto rejected = rig.bot.answer(user, msft.id, false, utc("2026-03-03T02:00:00Z"));
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(rejected));
    EXPECT_EQ(std::get<nlohmann::json>(rejected)["result"], "skipped");
    EXPECT_EQ(rig.last_decision("MSFT").order_state, "declined");

    // Answering another user's request gets a 404. The AAPL request stays open, because the same
    // request is answered again below.
    const auto foreign = rig.bot.answer(user + 1, aapl.id, true, utc("2026-03-03T02:00:00Z"));
    ASSERT_TRUE(std::holds_alternative<AreaError>(foreign));
    EXPECT_EQ(demo::http::status_of(std::get<AreaError>(foreign).kind), 404);

    // The answer comes exactly at expires_at, and it is already refused. So the expiry time itself
    // counts as lapsed.
    const auto late = rig.bot.answer(user, aapl.id, true, utc("2026-03-03T14:30:00Z"));
    ASSERT_TRUE(std::holds_alternative<AreaError>(late));
    EXPECT_EQ(demo::http::status_of(std::get<AreaError>(late).kind), 409);
    EXPECT_EQ(std::get<AreaError>(late).detail,
              "This request expired at 2026-03-03T14:30:00Z, the open it was meant for. Nothing was traded.");
    EXPECT_EQ(rig.last_decision("AAPL").order_state, "expired");
    EXPECT_TRUE(rig.orders().empty());
    // The lapsed AAPL request is counted among the skips caused by timing rules over the last 30
    // days.
    EXPECT_EQ(rig.bot.execution_quality(user, after_close("2026-03-03"), 30).skipped_by_timing_rules, 1);
}

// The two switches and the three roads combine into the six cases listed below.
enum class Switch { kill_switch, global_halt };
enum class Road { automatic, approve, run_once };

struct StopCase {
    Switch which;
    Road road;
};

// Builds the SCOPED_TRACE label, such as "global halt / run-once", so a failure names its case.
std::string case_name(const StopCase& c) {
    return std::string(c.which == Switch::kill_switch ? "kill switch" : "global halt") + " / " +
           (c.road == Road::automatic ? "auto"
            : c.road == Road::approve ? "approve"
                                      : "run-once");
}

// Holds AAPL and NVDA (stop 90) from the 3 March open; on 4 March the strategy wants to buy MSFT
// and sell AAPL, and on 5 March NVDA falls through its stop.
TEST(BotStopSwitches, BlockEveryNewBuyFromEveryRoadWhileExitsAndStopLossSellsRun) {
    // Every case builds a fresh rig, so a switch engaged in one case never carries over to the
    // next.
    for (const StopCase c :
         {StopCase{Switch::kill_switch, Road::automatic}, StopCase{Switch::kill_switch, Road::approve},
          StopCase{Switch::kill_switch, Road::run_once}, StopCase{Switch::global_halt, Road::automatic},
          StopCase{Switch::global_halt, Road::approve}, StopCase{Switch::global_halt, Road::run_once}}) {
        SCOPED_TRACE(case_name(c));
        BotRig rig;
        rig.limits[user].max_order_value = 10000; // a third of a 20 % allocation per stock
        // Only the approve road runs in "ask" mode. The automatic and run-once roads start in
        // "auto" mode.
        const bool asks = c.road == Road::approve;
        rig.start({"AAPL", "MSFT", "NVDA"}, asks ? "ask" : "auto", "2026-03-02");
        rig.signals.enter("AAPL", "2026-03-02");
        rig.signals.enter("NVDA", "2026-03-02", 90.0);
        rig.bot.evaluate_day(date("2026-03-02"));
        // In ask mode the 2 March entries are approved at once, so both roads reach 3 March with
        // the same queued buys.
        if (asks) {
            for (const ApprovalRequest& r : rig.bot.approvals(user, after_close("2026-03-02"))) {
                const auto approved = rig.bot.answer(user, r.id, true, after_close("2026-03-02"));
                ASSERT_TRUE(std::holds_alternative<nlohmann::json>(approved));
            }
        }
        // The 3 March evaluation fills the queued AAPL and NVDA buys at the open. That leaves two
        // positions before any switch is touched.
        rig.bot.evaluate_day(date("2026-03-03"));
        ASSERT_EQ(rig.positions().size(), 2u);

        rig.signals.enter("MSFT", "2026-03-04");
        rig.signals.exit("AAPL", "2026-03-04");
        // The kill switch is set through the rig's per-user call, while the global halt is a flag
        // on the rig itself.
        auto engage = [&] {
            if (c.which == Switch::kill_switch)
                rig.kill_switch(true);
            else
                rig.halt = true;
        };
        // This reason code is expected in the MSFT decision's risk reasons and in the performance
        // counts. Run-once reports its own reason text with spaces instead.
        const std::string code = c.which == Switch::kill_switch ? "kill_switch_engaged" : "global_halt";
        if (c.road == Road::automatic) {
            engage();
            rig.bot.evaluate_day(date("2026-03-04"));
        } else if (c.road == Road::run_once) {
            engage();
            // The run-once road evaluates after the 4 March close. Its MSFT buy comes back as
            // "rejected" in the results.
            const auto results = rig.bot.run_once(user, after_close("2026-03-04")).results;
            const auto msft = std::find_if(results.begin(), results.end(),
                                           [](const RunResult& r) { return r.symbol == "MSFT"; });
            ASSERT_NE(msft, results.end());
            EXPECT_EQ(msft->state, "rejected");
            EXPECT_EQ(msft->reason, c.which == Switch::kill_switch ? "kill switch engaged" : "global halt");
        } else {
            rig.bot.evaluate_day(date("2026-03-04")); // both questions are asked before the switch
            const auto pending = rig.bot.approvals(user, after_close("2026-03-04"));
            ASSERT_EQ(pending.size(), 2u);
            // The switch is engaged only after both questions were asked, so the block has to
            // happen when the answer is given.
            engage();
            for (const ApprovalRequest& r : pending) {
                const auto answer = rig.bot.answer(user, r.id, true, after_close("2026-03-04"));
                // The AAPL request is the exit sell, and it is still accepted while the switch is
                // on.
                if (r.side == Side::sell) {
                    EXPECT_TRUE(std::holds_alternative<nlohmann::json>(answer));
                    continue;
                }
                ASSERT_TRUE(std::holds_alternative<AreaError>(answer));
                const AreaError& e = std::get<AreaError>(answer);
                // The two switches report differently: the kill switch gives a JSON error object
                // as its detail, and the halt gives a sentence.
                if (c.which == Switch::kill_switch)
                    EXPECT_EQ(e.detail, nlohmann::json({{"error", "kill_switch_engaged"}}));
                else
                    EXPECT_EQ(e.detail, "The risk engine rejected this order: global halt.");
            }
        }
        // All three roads must leave a logged MSFT decision that was not approved, with the
        // switch's code among its reasons, and no MSFT order.
        const Decision buy = rig.last_decision("MSFT");
        EXPECT_EQ(buy.risk.approved, false);
        EXPECT_NE(std::find(buy.risk.reasons.begin(), buy.risk.reasons.end(), code), buy.risk.reasons.end());
        EXPECT_EQ(orders_on(rig.orders(), "MSFT"), 0u);

        // The 5 March bar opens at 95, above NVDA's stop of 90, and its low of 85 reaches the
        // stop. The stop-loss is triggered while the switch is still engaged.
        rig.prices.set("NVDA", "2026-03-05", {95, 96, 85, 88});
        rig.bot.evaluate_day(date("2026-03-05"));
        // Both positions are gone: AAPL through the exit signalled on 4 March, and NVDA through
        // its stop. Neither sell is held back by the switch.
        EXPECT_TRUE(rig.positions().empty()) << "the exit and the stop-loss sell both ran";
        const auto log = rig.bot.decisions(user, 300);
        // The result of find_if is dereferenced directly, which assumes the NVDA exit is in the
        // log.
        const auto stop = *std::find_if(log.begin(), log.end(), [](const Decision& d) {
            return d.symbol == "NVDA" && d.action == "exit";
        });
        EXPECT_EQ(stop.order_state, "filled");
        EXPECT_EQ(stop.inputs["trigger"], "stop_loss");
        // value(code, 0) reads a missing code as 0, so a missing count fails the comparison
        // instead of throwing.
        EXPECT_GE(rig.bot.performance(user, after_close("2026-03-05"))["risk_rejections"].value(code, 0), 1);
    }
}

// Eight entries at 25 shares of 100 each make 2500 per order. Every case sets one limit or broker
// cap and checks how many of the eight get through. For example, a limit of five open positions
// places five and rejects three, and a daily cap of 6000 admits two orders (5000) but not a third
// (7500).
TEST(BotLimits, ABreachedLimitOrBrokerCapRejectsTheOrderWithItsReasonAndPlacesNothing) {
    const std::vector<std::string> eight{"AAPL", "MSFT", "NVDA", "JPM", "COST", "AMZN", "META", "GOOGL"};
    // Each case sets up the rig and may give the connection state to store under id 5. It also
    // gives the expected count of placed orders and the reason every rejected order must carry.
    struct Case {
        const char* name;
        void (*setup)(BotRig&);
        std::optional<ConnectionState> connection;
        std::size_t placed; // of the eight entries (each 25 shares at 100)
        const char* reason;
        // A lambda with no captures converts to the function pointer, so the cases that leave this
        // out get a step that does nothing.
        void (*after_start)(BotRig&) = [](BotRig&) {};
    } cases[] = {
        {"largest order", [](BotRig& r) { r.limits[user].max_order_value = 2000; }, std::nullopt, 0,
         "max_order_value"},
        {"approved symbols", [](BotRig& r) { r.limits[user].approved_symbols = {{"AAPL"}}; }, std::nullopt, 1,
         "symbol_not_approved"},
        {"open positions", [](BotRig& r) { r.limits[user].max_open_positions = 5; }, std::nullopt, 5,
         "max_open_positions"},
        {"broker cap per order", [](BotRig&) {},
         ConnectionState{true, true, false, true, false, 2000.0, 50000.0}, 0, "broker_order_cap"},
        {"broker cap per day", [](BotRig&) {},
         ConnectionState{true, true, false, true, false, 5000.0, 6000.0}, 2, "broker_daily_cap"},
        {"authorization revoked after the start", [](BotRig&) {},
         ConnectionState{true, true, false, true, false, 5000.0, 25000.0}, 0, "trading_not_authorized",
         [](BotRig& r) {
             // Trading is turned off only after the start succeeded, so every order is rejected at
             // order time with trading_not_authorized.
             r.connections[{user, 5}].trade_enabled = false;
         }},
        {"connection deleted after the start", [](BotRig&) {},
         ConnectionState{true, true, false, true, false, 5000.0, 25000.0}, 0, "connection_unavailable",
         [](BotRig& r) {
             // The connection is removed only after the start succeeded, so every order finds it
             // missing and reports connection_unavailable.
             r.connections.erase({user, 5});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRig rig;
        c.setup(rig);
        // Connection id 5 is used only when the case supplies a state. Otherwise the bot trades on
        // the rig's own practice account.
        std::optional<Id> connection;
        if (c.connection) {
            connection = 5;
            rig.connections[{user, 5}] = *c.connection;
        }
        rig.start(eight, "auto", "2026-03-02", connection);
        c.after_start(rig);
        for (const std::string& s : eight)
            rig.signals.enter(s, "2026-03-02");
        rig.bot.evaluate_day(date("2026-03-02"));

        std::vector<Order> orders;
        // Orders placed through a connection live in that connection's practice ledger, so they
        // are read through the bot's callback.
        if (connection)
            rig.bot.with_connection_account(user, *connection,
                                            [&](const PracticeLedger& l) { orders = l.orders(); });
        else
            orders = rig.orders();
        EXPECT_EQ(orders.size(), c.placed);
        for (const Order& o : orders)
            EXPECT_EQ(o.qty, 25) << "never cut down to fit";
        std::size_t rejected = 0;
        // Every symbol had an entry signal, so each decision is an "enter". Approved ones are
        // skipped and only the rejections are checked.
        for (const Decision& d : rig.bot.decisions(user, 300)) {
            ASSERT_EQ(d.action, "enter");
            if (*d.risk.approved)
                continue;
            ++rejected;
            EXPECT_NE(std::find(d.risk.reasons.begin(), d.risk.reasons.end(), c.reason),
                      d.risk.reasons.end());
            // A rejected decision has neither an order id nor an order state.
            EXPECT_FALSE(d.order_id);
            EXPECT_FALSE(d.order_state);
        }
        EXPECT_EQ(rejected, eight.size() - c.placed);
        // Performance counts the rejections under the case's reason code, and that count must
        // equal the entries that were refused.
        EXPECT_EQ(rig.bot.performance(user, after_close("2026-03-02"))["risk_rejections"][c.reason],
                  eight.size() - c.placed);
    }
}

TEST(BotNewsCheck, HoldsBackBuysOfAFlaggedStockOnEveryRoadButNeverItsExits) {
    BotRig rig;
    rig.limits[user].max_order_value = 20000; // half of a 20 % allocation
    rig.start({"AAPL", "MSFT"}, "auto", "2026-03-02");
    // A hold is keyed by symbol, and its text is the flag that shows up in the decision's inputs
    // and risk note.
    rig.news_holds["MSFT"] = "news:legal_regulatory_risk";
    rig.signals.enter("AAPL", "2026-03-02");
    rig.signals.enter("MSFT", "2026-03-02");
    rig.bot.evaluate_day(date("2026-03-02"));
    // The MSFT entry signal becomes a "skip" instead of a rejected "enter".
    const Decision held = rig.last_decision("MSFT");
    EXPECT_EQ(held.action, "skip");
    EXPECT_EQ(held.inputs["news_check"], "news:legal_regulatory_risk");
    EXPECT_NE(held.risk.note.find("news:legal_regulatory_risk"), std::string::npos) << held.risk.note;
    // Only AAPL was ordered on 2 March, and it fills at the 3 March open.
    rig.bot.evaluate_day(date("2026-03-03"));
    EXPECT_EQ(orders_on(rig.orders(), "AAPL"), 1u);
    EXPECT_EQ(orders_on(rig.orders(), "MSFT"), 0u);

    // Run-once takes the same road; a held stock with a position still sells on its exit.
    rig.news_holds["AAPL"] = "news:event_risk_cluster";
    // AAPL is now flagged too, but it has a position and an exit signal, so its sell must still go
    // ahead.
    rig.signals.exit("AAPL", "2026-03-04");
    rig.signals.enter("MSFT", "2026-03-04");
    // Run-once reports one result for each of the two symbols: AAPL exits, and MSFT is skipped
    // with the hold named in its reason.
    const auto results = rig.bot.run_once(user, after_close("2026-03-04")).results;
    ASSERT_EQ(results.size(), 2u);
    for (const RunResult& r : results) {
        SCOPED_TRACE(r.symbol);
        EXPECT_EQ(r.action, r.symbol == "AAPL" ? "exit" : "skip");
        if (r.symbol == "MSFT") {
            EXPECT_NE(r.reason.find("news:legal_regulatory_risk"), std::string::npos) << r.reason;
        }
    }
    // The exit queued by run-once fills at the 5 March open, which empties the positions.
    rig.bot.evaluate_day(date("2026-03-05"));
    EXPECT_TRUE(rig.positions().empty()) << "the exit ran";
    EXPECT_EQ(orders_on(rig.orders(), "MSFT"), 0u);

    // Once the news clears, the same signal buys.
    rig.news_holds.erase("MSFT");
    // With the hold removed, an identical entry signal turns into an order on the same day's
    // evaluation.
    rig.signals.enter("MSFT", "2026-03-06");
    rig.bot.evaluate_day(date("2026-03-06"));
    EXPECT_EQ(rig.last_decision("MSFT").action, "enter");
    EXPECT_EQ(orders_on(rig.orders(), "MSFT"), 1u);
}

TEST(BotDecisions, TheLogIsNewestFirstBoundedAndPerUser) {
    BotRig rig;
    rig.limits[user].max_order_value = 20000; // half of a 20 % allocation
    // Two symbols evaluated on three days give six decisions, one per symbol per day. Only AAPL on
    // 3 March has a signal.
    rig.start({"AAPL", "MSFT"}, "auto", "2026-03-02");
    rig.signals.enter("AAPL", "2026-03-03");
    for (const char* day : {"2026-03-02", "2026-03-03", "2026-03-04"})
        rig.bot.evaluate_day(date(day));
    const auto all = rig.bot.decisions(user, 300);
    ASSERT_EQ(all.size(), 6u);
    // Ids that fall from front to back mean newest first, so the front entry belongs to 4 March.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const Decision& a, const Decision& b) { return a.id > b.id; }));
    EXPECT_EQ(all.front().day, date("2026-03-04"));
    // The limit cuts the list to the newest two, and another user sees an empty log.
    EXPECT_EQ(rig.bot.decisions(user, 2).size(), 2u);
    EXPECT_TRUE(rig.bot.decisions(user + 1, 300).empty());

    // The AAPL entry from 3 March has filled at the 4 March open, and its JSON shows the buy
    // proposal, the approval, the fill and paper mode.
    const nlohmann::json filled =
        *std::find_if(all.begin(), all.end(), [](const Decision& d) { return d.action == "enter"; });
    EXPECT_EQ(filled["proposal"]["side"], "buy");
    EXPECT_EQ(filled["risk"]["approved"], true);
    EXPECT_EQ(filled["order_state"], "filled");
    EXPECT_EQ(filled["mode"], "paper");
    EXPECT_TRUE(filled.contains("order_id"));
    // The newest entry is a day with no signal. It has action "none", an empty proposal, and no
    // approved key at all rather than false.
    const nlohmann::json quiet = all.front();
    EXPECT_EQ(quiet["action"], "none");
    EXPECT_TRUE(quiet["proposal"].empty());
    EXPECT_FALSE(quiet["risk"].contains("approved"));
}

// The log's kept text is the records encoded as a JSON answer, for every limit, and after each way
// a logged decision changes (an answer, a rejection, a fill at the open, a lapse) it reads as the
// decision is now, never as it was when first read.
TEST(BotDecisions, TheKeptLogTextIsTheEncodedRecordsAndFollowsEveryChange) {
    BotRig rig;
    rig.limits[user].max_order_value = 20000;
    rig.start({"AAPL", "MSFT", "NVDA"}, "ask", "2026-03-02");
    for (const char* symbol : {"AAPL", "MSFT", "NVDA"})
        rig.signals.enter(symbol, "2026-03-02");
    rig.bot.evaluate_day(date("2026-03-02"));
    // For each limit, the kept text must match a fresh JSON dump of the same records. The dump
    // replaces invalid UTF-8, so the kept text must encode the same way.
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const std::size_t limit : {std::size_t{300}, std::size_t{2}, std::size_t{1}}) {
            const std::string encoded = nlohmann::json(rig.bot.decisions(user, limit))
                                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            const auto kept = rig.bot.decisions_text(user, limit);
            EXPECT_EQ(*kept, encoded) << limit;
            // Two reads of an unchanged log must give back handles that compare equal, and the
            // message ties this to one kept text being reused.
            EXPECT_EQ(rig.bot.decisions_text(user, limit), kept) << "an unchanged log is read from one text";
        }
        // A user with no decisions gets the empty array text.
        EXPECT_EQ(*rig.bot.decisions_text(user + 1, 300), "[]");
        return *rig.bot.decisions_text(user, 300);
    };
    std::string before = check("asked");
    ASSERT_NE(before.find("pending_approval"), std::string::npos);

    auto pending = rig.bot.approvals(user, after_close("2026-03-02"));
    ASSERT_EQ(pending.size(), 3u);
    // Sorting by symbol makes AAPL approved, MSFT declined and NVDA unanswered, so NVDA is the one
    // left to lapse.
    std::sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.symbol < b.symbol; });
    const TimePoint answered_at = utc("2026-03-03T01:00:00Z");
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(rig.bot.answer(user, pending[0].id, true, answered_at)));
    std::string after = check("approved");
    EXPECT_NE(after, before);
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(rig.bot.answer(user, pending[1].id, false, answered_at)));
    // std::exchange moves the previous text into before and stores the new one in after, so each
    // step is compared with the one before it.
    before = std::exchange(after, check("declined"));
    EXPECT_NE(after, before);
    EXPECT_NE(after.find("declined"), std::string::npos);
    rig.bot.evaluate_day(date("2026-03-03")); // AAPL fills at the open; NVDA's question lapses
    after = check("filled and lapsed");
    // The dump is compact with no spaces, so the state appears as this exact substring.
    EXPECT_NE(after.find("\"order_state\":\"filled\""), std::string::npos);
    EXPECT_NE(after.find("\"order_state\":\"expired\""), std::string::npos);
}

// Turns date texts into day numbers, in the order given, for comparing with schedule results.
std::vector<DayNumber> days_of(std::initializer_list<const char*> texts) {
    std::vector<DayNumber> out;
    for (const char* t : texts)
        out.push_back(date(t));
    return out;
}

TEST(BotSchedule, CatchUpEvaluatesEachMissedSessionOnceInOrderAndASecondStartDoesNotRepeatThem) {
    BotRig rig;
    rig.start({"AAPL"}, "auto", "2026-02-10");
    // The record of evaluated days is shared by every scheduler built below. Claiming 12 February
    // makes catch-up start after that day.
    MemoryEvaluatedDays done;
    done.claim(date("2026-02-12"));
    Clock clock(after_close("2026-02-18"));
    // The evaluated days are read from the calls the scripted signals recorded, not from what tick
    // reports, so the two can be checked against each other.
    auto evaluated = [&] {
        std::vector<DayNumber> out;
        for (const auto& [id, symbol, day] : rig.signals.calls)
            out.push_back(day);
        return out;
    };

    // Friday, then Tuesday and Wednesday: the weekend and Presidents' Day are not sessions.
    const auto expected = days_of({"2026-02-13", "2026-02-17", "2026-02-18"});
    // tick returns the sessions it evaluated, and it must have asked the signals about exactly
    // those days.
    EXPECT_EQ(TradingDayScheduler(rig.bot, done, clock).tick(), expected);
    EXPECT_EQ(evaluated(), expected);

    // A restart over the same record of evaluated days.
    EXPECT_TRUE(TradingDayScheduler(rig.bot, done, clock).tick().empty());
    // The second scheduler found every due day already claimed, so the signals got no new calls.
    EXPECT_EQ(evaluated(), expected);

    // The clock moves on two sessions, then back: only the new sessions run, once.
    clock.pin(after_close("2026-02-20"));
    // Moving to 20 February adds only 19 and 20 February. The claims made earlier keep 13 to 18
    // February from running again.
    EXPECT_EQ(TradingDayScheduler(rig.bot, done, clock).tick(), days_of({"2026-02-19", "2026-02-20"}));
    clock.pin(after_close("2026-02-17"));
    // Moving the clock back to 17 February runs nothing, because every day up to the 20th is
    // already claimed.
    EXPECT_TRUE(TradingDayScheduler(rig.bot, done, clock).tick().empty());
    // The three catch-up days plus the two new ones make five calls in all.
    EXPECT_EQ(evaluated().size(), 5u);
}

TEST(BotSchedule, TwoSchedulersTickingAtOnceEvaluateEachSessionOnce) {
    BotRig rig;
    rig.start({"AAPL"}, "auto", "2026-02-02");
    MemoryEvaluatedDays done;
    // 2 February is claimed, so both schedulers owe the sessions from 3 to 27 February.
    done.claim(date("2026-02-02"));
    const Clock clock(after_close("2026-02-27"));
    // Both threads are released together, so the two ticks claim days from the shared record at
    // the same time.
    std::latch go(2);
    std::vector<DayNumber> first, second;
    std::thread a([&] {
        go.arrive_and_wait();
        first = TradingDayScheduler(rig.bot, done, clock).tick();
    });
    std::thread b([&] {
        go.arrive_and_wait();
        second = TradingDayScheduler(rig.bot, done, clock).tick();
    });
    a.join();
    b.join();
    // Counting per day across both threads shows whether any session was evaluated twice.
    std::map<DayNumber, int> count;
    for (const auto& [id, symbol, day] : rig.signals.calls)
        ++count[day];
    EXPECT_EQ(count.size(), 18u); // the February sessions after the 2nd (Presidents' Day closed)
    for (const auto& [day, n] : count)
        EXPECT_EQ(n, 1) << market::format_date(day);
    // The two tick results split the 18 sessions between them, so one scheduler may report all of
    // them and the other none.
    EXPECT_EQ(first.size() + second.size(), 18u);
}

TEST(BotSchedule, TheSessionsDueAreBoundedAndStartFromTheLastCompletedClose) {
    // Long stopped: the most recent sessions only, oldest first.
    const auto due = sessions_due(date("2025-01-02"), after_close("2026-02-18"));
    // From more than a year back, only max_catch_up_days sessions are due, and they end at the
    // last completed close.
    ASSERT_EQ(due.size(), max_catch_up_days);
    EXPECT_EQ(due.back(), date("2026-02-18"));
    // Each due day is the trading day right after the one before it, so there are no gaps and no
    // repeats.
    for (std::size_t i = 1; i < due.size(); ++i)
        EXPECT_EQ(due[i], market::next_trading_day_after(due[i - 1]));

    // Nothing evaluated yet: the last completed session alone; during a session that is the day before.
    EXPECT_EQ(sessions_due(std::nullopt, utc("2026-02-18T18:00:00Z")), days_of({"2026-02-17"}));
    // Once the close has passed, the same day is the last completed session.
    EXPECT_EQ(sessions_due(std::nullopt, after_close("2026-02-18")), days_of({"2026-02-18"}));
    // Over a weekend the Friday session stays the last.
    EXPECT_EQ(sessions_due(date("2026-02-20"), utc("2026-02-22T12:00:00Z")), std::vector<DayNumber>{});
}

} // namespace
} // namespace selmora::demo::bot::testing
