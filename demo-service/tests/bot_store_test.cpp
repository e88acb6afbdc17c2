// The bot's rows as files written before enums were kept by name and before each strategy kept
// the session it last evaluated: such a file opens with nothing lost, and what is written
// afterwards uses the names.
#include "bot_fixture.hpp"
#include "store/store.hpp"
#include "temp_files.hpp"

namespace selmora::demo::bot::testing {
namespace {

constexpr UserId user = BotRig::user;

// Reads a row's stored JSON document straight from the table with SQL, bypassing the bot, to see
// the format actually written. The answer is an empty string when no row has the id.
std::string stored_doc(store::Store& store, const std::string& table, Id id) {
    return store.read([&](store::Transaction& tx) {
        auto row = tx.prepare("SELECT doc FROM " + table + " WHERE id = ?");
        row.bind_all(static_cast<std::int64_t>(id));
        return row.step() ? row.text(0) : std::string();
    });
}

// Rows written in the older format must read back whole, and the first write afterwards must use
// the current format.
TEST(BotStore, AnOlderFileOpensWithNothingLost) {
    demo::testing::TempFolder folder;
    store::Store store((folder.path / "bot.db").string());
    {
        // The rig lives only for this block. Its bot creates the empty tables on the file, and the
        // old-format rows are then inserted by hand.
        BotRig tables; // creates the bot's tables on the new file
        tables.bot.attach(store);
    }
    // Turns a UTC timestamp into microseconds since the epoch, the unit the stored documents use
    // for times.
    const auto micros = [](const std::string& at) {
        return std::chrono::duration_cast<std::chrono::microseconds>(utc(at).time_since_epoch()).count();
    };
    // Rows as the previous format wrote them: states as ordinals, no last_session.
    const nlohmann::json strategy{{"id", 1},          {"user_id", user},        {"name", "Old"},
                                  {"kind", "trend"},  {"status", "active"},     {"version", 1},
                                  {"approval", "ask"}, {"symbols", {"AAPL"}},   {"allocation_pct", 20},
                                  {"params", nlohmann::json::object()},          {"connection_id", nullptr},
                                  {"last_backtest", nullptr},                    {"created_at", micros("2026-03-02T13:00:00Z")},
                                  {"activated_at", micros("2026-03-02T13:00:00Z")}, {"first_paper_day", nullptr}};
    // The approval's state is the ordinal 0. The strategy above has no last_session field at all.
    const nlohmann::json approval{{"id", 3},         {"user_id", user},       {"strategy_id", 1},
                                  {"decision_id", 2}, {"strategy", "Old"},    {"side", "buy"},
                                  {"qty", 10},        {"symbol", "AAPL"},     {"price", 100.0},
                                  {"reason", "signal"}, {"stop", 95.0},       {"target", nullptr},
                                  {"created_at", micros("2026-03-03T21:05:00Z")},
                                  {"expires_at", micros("2026-03-04T14:30:00Z")},
                                  {"steps", nlohmann::json::array()},         {"state", 0},
                                  {"order_id", nullptr}};
    // The order's state is the ordinal 1, which must read back as filled.
    const nlohmann::json order{{"id", 4},         {"user_id", user},     {"strategy_id", 1},   {"decision_id", nullptr},
                               {"symbol", "MSFT"}, {"side", "buy"},      {"qty", 5},           {"ref_price", 100.0},
                               {"stop", nullptr},  {"target", nullptr},  {"stop_loss", false},
                               {"placed_at", micros("2026-03-02T21:05:00Z")}, {"session", date("2026-03-03")},
                               {"state", 1},       {"fill_price", 100.05}, {"filled_at", micros("2026-03-03T14:30:00Z")},
                               {"reason", ""}};
    // The practice account holds the filled order's position and the cash left after paying for
    // it.
    const nlohmann::json account{{"starting_cash", 100000.0},
                                 {"cash", 99499.75},
                                 {"slippage_bps", 5.0},
                                 {"positions", {{{"strategy_id", 1}, {"symbol", "MSFT"}, {"qty", 5}, {"avg_price", 100.05},
                                                 {"stop", nullptr}, {"target", nullptr}, {"opened_day", date("2026-03-03")},
                                                 {"last_price", 100.0}}}},
                                 {"orders", {order}},
                                 {"trades", nlohmann::json::array()},
                                 {"snapshots", {{date("2026-03-03"), 99999.75, 99499.75}}}};
    // All four rows go in within one write transaction, before any bot reads the file.
    store.write([&](store::Transaction& tx) {
        tx.run("INSERT INTO bot_strategies (id, user_id, doc) VALUES (1, ?, ?)", static_cast<std::int64_t>(user),
               strategy.dump());
        tx.run("INSERT INTO bot_approvals (id, user_id, doc) VALUES (3, ?, ?)", static_cast<std::int64_t>(user),
               approval.dump());
        // Connection id 0 is the account not tied to any broker connection. It is where
        // rig.orders() and rig.positions() read from below.
        tx.run("INSERT INTO bot_accounts (user_id, connection_id, doc) VALUES (?, 0, ?)",
               static_cast<std::int64_t>(user), account.dump());
        // The meta row stores the id counter and the paper-trading sessions, keyed by strategy id.
        tx.run("INSERT INTO bot_meta (only, doc) VALUES (1, ?)",
               nlohmann::json{{"next_id", 10}, {"paper_days", {{"1", {date("2026-03-03")}}}}}.dump());
    });

    // A second rig attached to the same file reads the hand-written rows.
    BotRig rig;
    rig.bot.attach(store);
    const auto strategies = rig.bot.strategies(user);
    ASSERT_EQ(strategies.size(), 1u);
    EXPECT_EQ(strategies[0].status, "active");
    // A strategy stored without last_session reads as never having evaluated a session.
    EXPECT_FALSE(strategies[0].last_session.has_value());
    // This time is before the approval's expiry, so the request is still waiting.
    const auto waiting = rig.bot.approvals(user, utc("2026-03-04T13:00:00Z"));
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].side, Side::buy);
    EXPECT_EQ(waiting[0].stop, 95.0);
    const auto orders = rig.orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].state, OrderState::filled);
    ASSERT_EQ(rig.positions().size(), 1u);
    EXPECT_EQ(rig.positions()[0].qty, 5);

    // The next write keeps states by name; a new id continues after the stored counter.
    rig.bot.answer(user, 3, false, utc("2026-03-04T13:00:00Z"));
    EXPECT_EQ(nlohmann::json::parse(stored_doc(store, "bot_approvals", 3))["state"], "rejected");
    const auto made = rig.bot.create_strategy(user, StrategyDraft{"New", "trend", {"JPM"}, 20, {}, {}, "ask"}, {});
    ASSERT_TRUE(std::holds_alternative<Strategy>(made));
    // New ids start from the stored counter of 10, so they cannot collide with ids 1, 3 or 4
    // already in the file.
    EXPECT_GE(std::get<Strategy>(made).id, 10u);
}

} // namespace
} // namespace selmora::demo::bot::testing
