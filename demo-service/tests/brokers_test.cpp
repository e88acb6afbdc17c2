// Broker connections: keys stored sealed and never given back, the authorization phrase and caps,
// step-up, other accounts' connections, plan limits, the wallet, and the bot's order path.
#include "bot_fixture.hpp"
#include "http/areas.hpp"
#include "service_fixture.hpp"
#include "temp_files.hpp"
#include "store/store.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace selmora::demo::testing {
namespace {

namespace fs = std::filesystem;

// Made-up keys, long and unlike anything else in a request, so a search for them finds only them.
const std::string key_id = "PKTESTKEYID7Q2W9X4Z1";
// Paired with key_id in every connect body. The tests search answers, the request log and the
// database bytes for it.
const std::string secret = "sk-htun-Xr2g7XsN2tU7eW3zB9kL1hT0aV0sW8lY";

// Builds a connect request body. Provider and label vary between tests; the credentials never do.
json alpaca(const std::string& provider = "alpaca_paper", const std::string& label = "My Alpaca") {
    return {{"provider", provider}, {"label", label}, {"credentials", {{"key_id", key_id}, {"secret", secret}}}};
}

// Runs the service on a database in its own temporary folder. Tests can then read the raw file
// bytes and remove everything afterwards.
class Brokerages : public ServiceTest {
  public:
    // A template for mkdtemp, which replaces the trailing X's in place. It is therefore a writable
    // array held by each fixture instance.
    char folder_pattern[40] = "/tmp/selmora-brokers-test-XXXXXX";
    fs::path folder;
    bool capture_log = false;

    void configure(http::ServiceConfig& config) override {
        // Creates a unique folder and puts the service's database inside it.
        folder = ::mkdtemp(folder_pattern);
        config.data = (folder / "service.sqlite3").string();
        // The request log is on only in the logging subclass, which sets capture_log before SetUp
        // runs.
        config.request_log = capture_log;
    }
    // The base TearDown runs only while a service exists. The service is then reset before its
    // folder is removed.
    void TearDown() override {
        if (service)
            ServiceTest::TearDown();
        service.reset();
        fs::remove_all(folder);
    }

    // A signed-in user. plain() carries only the access token, and sure() adds the step-up token
    // that key storage and authorization need.
    struct User {
        std::string access;
        std::string step_up;
        httplib::Headers plain() const { return bearer(access); }
        httplib::Headers sure() const { return bearer(access, step_up); }
    };
    // Signs in and steps up with the same password. This only suits accounts without a second
    // factor.
    User user(const std::string& email, const std::string& password) {
        User u;
        u.access = sign_in(email, password)["access_token"];
        u.step_up = step_up(u.access, password);
        return u;
    }

    // Connects and answers the new connection's id.
    std::string connect(const User& u, const json& body) {
        const Answer made = call("POST", "/api/v1/brokerages", body, u.sure());
        EXPECT_EQ(made.status, 201) << made.body.dump();
        // Dumping the id keeps it as JSON text, so it can go into URL paths and be compared with
        // other dumped ids.
        return made.body["id"].dump();
    }
    Answer authorize(const User& u, const std::string& id, const json& body) {
        return call("POST", "/api/v1/brokerages/" + id + "/authorize-trading", body, u.sure());
    }
    // Finds a connection in the list by comparing dumped ids. It answers null when the list is not
    // an array or the id is missing.
    json connection(const User& u, const std::string& id) {
        const Answer list = call("GET", "/api/v1/brokerages", nullptr, u.plain());
        EXPECT_EQ(list.status, 200) << list.body.dump();
        if (!list.body.is_array())
            return nullptr;
        for (const json& c : list.body)
            if (c["id"].dump() == id)
                return c;
        return nullptr;
    }
};

// Captures stdout before the service starts, so the request log's lines end up in the capture.
class BrokeragesWithLog : public Brokerages {
  public:
    void SetUp() override {
        // Set before the base SetUp, because configure reads it from there.
        capture_log = true;
        ::testing::internal::CaptureStdout();
        Brokerages::SetUp();
    }
};

TEST_F(BrokeragesWithLog, KeysAreNeverAnsweredLoggedOrStoredInClear) {
    const User pro = user(pro_email, pro_password);
    // Every answer body is collected here, to be searched for the key values at the end.
    std::string answers;
    const Answer made = call("POST", "/api/v1/brokerages", alpaca(), pro.sure());
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const std::string id = made.body["id"].dump();
    answers += made.body.dump();
    // A refused connect (one field missing) must not echo the other.
    json half = alpaca();
    // Leaves only the secret in the body. The refusal must not repeat it.
    half["credentials"].erase("key_id");
    const Answer refused = call("POST", "/api/v1/brokerages", half, pro.sure());
    EXPECT_EQ(refused.status, 422);
    answers += refused.body.dump();
    // Read routes that describe connections or accounts, any of which could show a key if one
    // leaked.
    for (const char* path : {"/api/v1/brokerages", "/api/v1/wallet", "/api/v1/quant/portfolio-risk"})
        answers += call("GET", path, nullptr, pro.plain()).body.dump();
    answers += call("GET", "/api/v1/portfolio/connections/" + id, nullptr, pro.plain()).body.dump();
    answers += authorize(pro, id, {{"max_order_value", 500}, {"daily_notional_cap", 1000}, {"confirm", "AUTHORIZE My Alpaca"}})
                   .body.dump();

    // The hint shows only the last four characters of the key id after "...", which is enough to
    // recognise it.
    EXPECT_EQ(made.body["hint"], "...X4Z1") << "the key id's end identifies it";
    // The database and its write-ahead log together, because recent rows may still be only in the
    // log.
    const std::string stored = file_bytes(folder / "service.sqlite3") + file_bytes(folder / "service.sqlite3-wal");
    ASSERT_NE(stored.find("My Alpaca"), std::string::npos) << "the scan reads the file the connection is in";
    // A key file sits beside the database, readable and writable only by its owner.
    EXPECT_TRUE(fs::exists(folder / "service.sqlite3.key"));
    EXPECT_EQ(fs::status(folder / "service.sqlite3.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Drops the client, stops the server and joins its thread. Resetting the service then flushes
    // the log before the capture is read.
    client.reset();
    service->stop();
    server_thread.join();
    service.reset(); // flushes the request log
    const std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(log.find("/api/v1/brokerages"), std::string::npos) << "the log was captured";
    // Searches for both full values and a 16-character middle slice of the secret, so a partial
    // leak is caught too.
    for (const std::string& clear : {key_id, secret, secret.substr(8, 16)}) {
        EXPECT_EQ(answers.find(clear), std::string::npos) << "in an answer: " << clear;
        EXPECT_EQ(log.find(clear), std::string::npos) << "in the log: " << clear;
        EXPECT_EQ(stored.find(clear), std::string::npos) << "in the file: " << clear;
    }
}

// The phrase must be AUTHORIZE, one space and the exact label. Whitespace around it is trimmed,
// but case and inner spacing must match.
TEST_F(Brokerages, TheAuthorizationPhraseIsComparedTrimmedAndCaseExact) {
    const User pro = user(pro_email, pro_password);
    const std::string id = connect(pro, alpaca("alpaca_paper", "Main Account"));
    const struct {
        const char* confirm;
        int status;
    } cases[] = {
        {"AUTHORIZE Main Account", 200},
        {"  AUTHORIZE Main Account \t\n", 200},
        {"authorize main account", 400},
        {"AUTHORIZE Main account", 400},
        {"AUTHORIZE  Main Account", 400},
        {"AUTHORIZE", 400},
        {"", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("confirm: '") + c.confirm + "'");
        // Revoking first makes every case start from an unauthorized connection. The answer is not
        // checked.
        call("POST", "/api/v1/brokerages/" + id + "/revoke-trading", nullptr, pro.plain());
        const Answer answer =
            authorize(pro, id, {{"max_order_value", 1000}, {"daily_notional_cap", 5000}, {"confirm", c.confirm}});
        EXPECT_EQ(answer.status, c.status) << answer.body.dump();
        if (c.status == 400) {
            // The refusal also gives back the exact phrase to type.
            EXPECT_EQ(answer.body["detail"]["error"], "confirmation_mismatch");
            EXPECT_EQ(answer.body["detail"]["type_exactly"], "AUTHORIZE Main Account");
            EXPECT_EQ(connection(pro, id)["trade_enabled"], false);
        } else {
            const json c2 = connection(pro, id);
            EXPECT_EQ(c2["trade_enabled"], true);
            // A practice-money connection is active at once after authorization.
            EXPECT_EQ(c2["trading_pending"], false) << "practice money has no safety delay";
            EXPECT_EQ(c2["max_order_value"], 1000);
            EXPECT_EQ(c2["daily_notional_cap"], 5000);
        }
    }
}

// Storing keys and authorizing both need the step-up token. Caps must be positive numbers within
// their bounds.
TEST_F(Brokerages, StoringKeysAndAuthorizingNeedStepUpAndPositiveCaps) {
    const User pro = user(pro_email, pro_password);
    const Answer no_step_up = call("POST", "/api/v1/brokerages", alpaca(), pro.plain());
    EXPECT_EQ(no_step_up.status, 403);
    EXPECT_EQ(no_step_up.body["detail"]["error"], "step_up_required");
    const std::string id = connect(pro, alpaca());
    const json good{{"max_order_value", 1000}, {"daily_notional_cap", 5000}, {"confirm", "AUTHORIZE My Alpaca"}};
    const Answer unsure = call("POST", "/api/v1/brokerages/" + id + "/authorize-trading", good, pro.plain());
    EXPECT_EQ(unsure.status, 403);
    EXPECT_EQ(unsure.body["detail"]["error"], "step_up_required");
    EXPECT_EQ(connection(pro, id)["trade_enabled"], false);

    // Zero, negative, text and missing caps are refused, and so are caps just above the per-order
    // and per-day bounds.
    const struct {
        const char* name;
        json order, day;
    } caps[] = {
        {"zero per order", 0, 5000},       {"negative per day", 1000, -1},    {"text", "1000", 5000},
        {"missing", nullptr, 5000},        {"over the per-order bound", 25001, 50000},
        {"over the per-day bound", 1000, 250001},
    };
    for (const auto& c : caps) {
        SCOPED_TRACE(c.name);
        json body = good;
        body["max_order_value"] = c.order;
        body["daily_notional_cap"] = c.day;
        // Refused on its input alone, before any password is asked for.
        const Answer answer = call("POST", "/api/v1/brokerages/" + id + "/authorize-trading", body, pro.plain());
        // These requests carry no step-up token yet get 422, not 403. The caps are therefore
        // checked before step-up.
        EXPECT_EQ(answer.status, 422) << answer.body.dump();
        EXPECT_EQ(connection(pro, id)["trade_enabled"], false);
    }
}

// The broker's required fields, the list of known providers and the free plan's connection limit
// are all checked on connect.
TEST_F(Brokerages, ConnectChecksTheBrokersFieldsAndThePlanLimit) {
    const User free = user(free_email, free_password);
    json blank = alpaca();
    // A secret of only spaces counts as missing.
    blank["credentials"]["secret"] = "   ";
    const Answer refused = call("POST", "/api/v1/brokerages", blank, free.sure());
    ASSERT_EQ(refused.status, 422);
    // Only the secret is reported, since the key id is still present.
    ASSERT_EQ(refused.body["detail"].size(), 1u) << refused.body.dump();
    EXPECT_EQ(refused.body["detail"][0]["loc"], json({"body", "credentials", "secret"}));
    EXPECT_EQ(refused.body["detail"][0]["msg"], "API secret is required.");
    // An unknown provider is refused as invalid input.
    EXPECT_EQ(call("POST", "/api/v1/brokerages", {{"provider", "nobody_live"}, {"label", "x"}}, free.sure()).status,
              422);

    connect(free, alpaca());
    // The free plan's single connection is taken, so a second connect answers 403 limit_reached.
    const Answer second = call("POST", "/api/v1/brokerages", alpaca("alpaca_paper", "Second"), free.sure());
    EXPECT_EQ(second.status, 403);
    EXPECT_EQ(second.body["detail"]["error"], "limit_reached");
}

// A real-money authorization stays pending for an hour and then becomes active. Revoking it clears
// both the authorization and the caps.
TEST_F(Brokerages, ARealMoneyAuthorizationWaitsOutItsSafetyDelay) {
    const User pro = user(pro_email, pro_password);
    const std::string id = connect(pro, alpaca("alpaca_live", "Live"));
    ASSERT_EQ(authorize(pro, id, {{"max_order_value", 100}, {"daily_notional_cap", 200}, {"confirm", "AUTHORIZE Live"}})
                  .status,
              200);
    json c = connection(pro, id);
    EXPECT_EQ(c["real_money"], true);
    EXPECT_EQ(c["trading_pending"], true);
    EXPECT_EQ(c["trading_active_from"], "2026-03-02T16:30:00Z") << "one hour after " << start_time;
    // Sixty-one minutes passes the one-hour delay, so trading is no longer pending.
    service->clock().advance(std::chrono::minutes(61));
    const User later = user(pro_email, pro_password); // the first access token has lapsed
    c = connection(later, id);
    EXPECT_EQ(c["trading_pending"], false);
    EXPECT_EQ(c["trade_enabled"], true);

    ASSERT_EQ(call("POST", "/api/v1/brokerages/" + id + "/revoke-trading", nullptr, later.plain()).status, 200);
    c = connection(later, id);
    EXPECT_EQ(c["trade_enabled"], false);
    // Revoking clears the caps as well as the authorization.
    EXPECT_TRUE(c["max_order_value"].is_null());
}

// Every route on another account's connection answers 404, and deleting the connection leaves none
// of its row in the file.
TEST_F(Brokerages, AnotherAccountsConnectionIsNotFound) {
    const User pro = user(pro_email, pro_password);
    const std::string id = connect(pro, alpaca());
    // The mfa account's step-up needs its code; sign it in with one.
    User mfa;
    mfa.access = sign_in(mfa_email, mfa_password, code_now())["access_token"];
    // This account's step-up takes its own second-factor code as well as the password.
    mfa.step_up = step_up(mfa.access, mfa_password, code_now(1));
    const json body{{"max_order_value", 1000}, {"daily_notional_cap", 5000}, {"confirm", "AUTHORIZE My Alpaca"}};
    EXPECT_EQ(authorize(mfa, id, body).status, 404);
    EXPECT_EQ(call("POST", "/api/v1/brokerages/" + id + "/revoke-trading", nullptr, mfa.plain()).status, 404);
    EXPECT_EQ(call("GET", "/api/v1/portfolio/connections/" + id, nullptr, mfa.plain()).status, 404);
    EXPECT_EQ(call("DELETE", "/api/v1/brokerages/" + id, nullptr, mfa.plain()).status, 404);
    // The other account still sees only its own practice connection.
    EXPECT_EQ(call("GET", "/api/v1/brokerages", nullptr, mfa.plain()).body.size(), 1u) << "the practice account only";
    ASSERT_FALSE(connection(pro, id).is_null()) << "still there for its owner";

    EXPECT_EQ(call("DELETE", "/api/v1/brokerages/" + id, nullptr, pro.plain()).status, 204);
    EXPECT_TRUE(connection(pro, id).is_null());
    const std::string stored = file_bytes(folder / "service.sqlite3") + file_bytes(folder / "service.sqlite3-wal");
    // The label is in neither the database nor its log, so the deleted row's bytes were
    // overwritten.
    EXPECT_EQ(stored.find("My Alpaca"), std::string::npos) << "secure delete leaves nothing of the row";
}

// One connection whose keys cannot be opened is reported as an error inside the wallet. It does
// not fail the wallet or the risk figures drawn from the good connection.
TEST_F(Brokerages, TheWalletAnswersWhenOneAccountCannotBeRead) {
    const User pro = user(pro_email, pro_password);
    const std::string good = connect(pro, alpaca("alpaca_paper", "Good"));
    const std::string bad = connect(pro, alpaca("alpaca_live", "Broken"));
    {
        // Alter the broken one's sealed keys behind the service's back, as a damaged file would.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder / "service.sqlite3").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 2000);
        const std::string sql =
            "UPDATE broker_credentials SET sealed = zeroblob(40) WHERE connection_id = " + bad;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const Answer wallet = call("GET", "/api/v1/wallet", nullptr, pro.plain());
    ASSERT_EQ(wallet.status, 200) << wallet.body.dump();
    const json& accounts = wallet.body["accounts"];
    // Three entries: the practice account first, then the two connections in the order they were
    // made.
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[0]["provider"], "paper");
    EXPECT_EQ(accounts[1]["label"], "Good");
    EXPECT_FALSE(accounts[1].contains("error"));
    EXPECT_GT(accounts[1]["equity"].get<double>(), accounts[1]["cash"].get<double>()) << "it holds stocks";
    EXPECT_EQ(accounts[1]["positions"].size(), 3u);
    EXPECT_EQ(accounts[2]["label"], "Broken");
    EXPECT_TRUE(accounts[2]["error"].is_string());
    // The broken connection's own portfolio route answers 503, while the wallet above still
    // answered 200.
    EXPECT_EQ(call("GET", "/api/v1/portfolio/connections/" + bad, nullptr, pro.plain()).status, 503);

    const Answer portfolio = call("GET", "/api/v1/portfolio/connections/" + good, nullptr, pro.plain());
    ASSERT_EQ(portfolio.status, 200);
    // The good connection's equity is the same through the portfolio route as through the wallet.
    EXPECT_DOUBLE_EQ(portfolio.body["account"]["equity"].get<double>(), accounts[1]["equity"].get<double>());

    const Answer risk = call("GET", "/api/v1/quant/portfolio-risk", nullptr, pro.plain());
    ASSERT_EQ(risk.status, 200) << risk.body.dump();
    // Positions are held, so the risk answer has figures and no note.
    EXPECT_FALSE(risk.body.contains("note"));
    EXPECT_GT(risk.body["vol_annual"].get<double>(), 0);
    EXPECT_GT(risk.body["cvar95_1d_historical"].get<double>(), 0);
    // Three positions, so the effective count is expected within two of 3.
    EXPECT_NEAR(risk.body["concentration"]["effective_positions"].get<double>(), 3, 2);

    const User free = user(free_email, free_password);
    // The free plan may not see portfolio risk.
    const Answer gated = call("GET", "/api/v1/quant/portfolio-risk", nullptr, free.plain());
    EXPECT_EQ(gated.status, 403);
    EXPECT_EQ(gated.body["detail"]["error"], "upgrade_required");
}

// A new practice account is worth exactly its starting cash. With no closed trades, its profit
// factor is null and risk answers a note instead of figures.
TEST_F(Brokerages, ThePracticePortfolioOfANewAccountIsItsStartingCash) {
    const User pro = user(pro_email, pro_password);
    const Answer portfolio = call("GET", "/api/v1/quant/portfolio", nullptr, pro.plain());
    ASSERT_EQ(portfolio.status, 200);
    EXPECT_EQ(portfolio.body["equity"], portfolio.body["start_cash"]);
    EXPECT_EQ(portfolio.body["total_return"], 0);
    EXPECT_TRUE(portfolio.body["positions"].empty());
    EXPECT_TRUE(portfolio.body["closed_stats"]["profit_factor"].is_null());
    EXPECT_EQ(call("GET", "/api/v1/quant/portfolio-risk", nullptr, pro.plain()).body["note"],
              "Nothing is held right now, so there is no risk to measure.");
}

// Through the service: the strategy running on a connection pauses when the connection is
// deleted, and the decision log says why.
TEST_F(Brokerages, DisconnectingPausesTheStrategiesOnItWithADecisionSayingWhy) {
    const User pro = user(pro_email, pro_password);
    const std::string id = connect(pro, alpaca("alpaca_paper", "Main desk"));
    // The caps are large enough that they do not get in the way of the strategy started below.
    ASSERT_EQ(authorize(pro, id, {{"max_order_value", 5000}, {"daily_notional_cap", 20000}, {"confirm", "AUTHORIZE Main desk"}})
                  .status,
              200);
    // The first kind whose backtest passes, as a user would find it.
    const json kinds = call("GET", "/api/v1/strategies/kinds", nullptr, pro.plain()).body["kinds"];
    std::string running;
    for (const auto& [kind, _] : kinds.items()) {
        const Answer made = call("POST", "/api/v1/strategies",
                                 {{"name", "On the desk"},
                                  {"kind", kind},
                                  {"symbols", {"AAPL", "MSFT", "NVDA", "JPM", "COST"}},
                                  {"allocation_pct", 20},
                                  {"connection_id", json::parse(id)}},
                                 pro.plain());
        ASSERT_EQ(made.status, 201) << made.body.dump();
        const std::string sid = made.body["id"].dump();
        call("POST", "/api/v1/strategies/" + sid + "/backtest", nullptr, pro.plain());
        // Activation with an empty body answers 200 only when the recorded backtest allows it.
        if (call("POST", "/api/v1/strategies/" + sid + "/activate", json::object(), pro.plain()).status == 200) {
            running = sid;
            break;
        }
        call("DELETE", "/api/v1/strategies/" + sid, nullptr, pro.plain());
    }
    ASSERT_FALSE(running.empty()) << "no kind passed its backtest";

    // Deleting the connection is what pauses the running strategy.
    EXPECT_EQ(call("DELETE", "/api/v1/brokerages/" + id, nullptr, pro.plain()).status, 204);
    for (const json& s : call("GET", "/api/v1/strategies", nullptr, pro.plain()).body)
        if (s["id"].dump() == running) {
            EXPECT_EQ(s["status"], "paused");
        }
    const json log = call("GET", "/api/v1/quant/decisions?limit=300", nullptr, pro.plain()).body;
    ASSERT_TRUE(log.is_array()) << log.dump();
    // The first stop entry in the log is the one the deletion wrote.
    const auto stop = std::find_if(log.begin(), log.end(), [](const json& d) { return d["action"] == "stop"; });
    ASSERT_NE(stop, log.end()) << log.dump();
    // The note names both the strategy and the connection by their labels.
    EXPECT_EQ((*stop)["risk"]["note"],
              "Paused \"On the desk\": its broker connection \"Main desk\" was disconnected, so the bot has nowhere "
              "to trade. Positions held there were not sold.");
}

} // namespace
} // namespace selmora::demo::testing

namespace selmora::demo::bot::testing {
namespace {

// The bot's order path reads the connection through the same hook the service wires.
TEST(BrokerCaps, TheBotsOrdersFollowTheConnectionsAuthorizationAndCaps) {
    // Four entries of 25 shares at 100 come to 2500 each.
    const std::vector<std::string> four{"AAPL", "MSFT", "NVDA", "JPM"};
    const struct {
        const char* name;
        const char* provider;
        double per_order, per_day;
        const char* after_start; // "", "revoke" or "remove"
        // 2500 per order exceeds the 2000 cap, so none is placed. The 6000 daily cap lets only one
        // through.
        std::size_t placed;      // of four entries of 25 shares at 100
        const char* reason;
    } cases[] = {
        {"within the caps", "alpaca_paper", 5000, 25000, "", 4, ""},
        {"over the cap per order", "alpaca_paper", 2000, 25000, "", 0, "broker_order_cap"},
        {"over the cap per day", "alpaca_paper", 5000, 6000, "", 1, "broker_daily_cap"},
        {"revoked after the start", "alpaca_paper", 5000, 25000, "revoke", 0, "trading_not_authorized"},
        {"disconnected after the start", "alpaca_paper", 5000, 25000, "remove", 0, "connection_unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own in-memory store, broker book and bot, so no case sees another's
        // orders.
        store::Store store(":memory:");
        Clock clock(before_open("2026-03-02"));
        brokers::Brokers book(store, clock, nullptr, true);
        const auto made = book.connect(
            BotRig::user, {c.provider, "Main", {{"key_id", "PKTESTKEYID0000"}, {"secret", "s3cret-value"}}}, 4);
        const auto id = std::get<brokers::Connection>(made).id;
        ASSERT_TRUE(std::holds_alternative<brokers::Connection>(
            book.authorize(BotRig::user, id, {c.per_order, c.per_day, "AUTHORIZE Main"}, "")));

        ScriptedPrices prices;
        ScriptedSignals signals{prices};
        BotRig rig;
        BotHooks hooks = rig.hooks();
        hooks.connection = [&book](UserId who, Id connection) {
            return http::bot_connection(book, who, connection);
        };
        hooks.signals = &signals;
        hooks.prices = &prices;
        // A separate bot built from the rig's hooks, with this case's connection hook, signals and
        // prices in place of the rig's own.
        Bot bot(hooks);
        StrategyDraft draft;
        draft.kind = "trend";
        draft.symbols = four;
        draft.approval = "auto";
        draft.connection_id = id;
        const auto created = bot.create_strategy(BotRig::user, draft, before_open("2026-03-02"));
        ASSERT_TRUE(std::holds_alternative<Strategy>(created));
        const Id strategy = std::get<Strategy>(created).id;
        bot.record_backtest(BotRig::user, strategy, {{"window", "2024"}}, {true, {}});
        ASSERT_TRUE(std::holds_alternative<Strategy>(bot.activate(BotRig::user, strategy, false, before_open("2026-03-02"))));
        // Revoking or removing comes after activation, so activation itself succeeded and only the
        // orders are affected.
        if (std::string(c.after_start) == "revoke")
            book.revoke(BotRig::user, id);
        if (std::string(c.after_start) == "remove")
            book.remove(BotRig::user, id);
        for (const std::string& s : four)
            signals.enter(s, "2026-03-02");
        bot.evaluate_day(date("2026-03-02"));

        std::vector<Order> orders;
        // Orders are read from the ledger kept for this connection.
        bot.with_connection_account(BotRig::user, id, [&](const PracticeLedger& l) { orders = l.orders(); });
        EXPECT_EQ(orders.size(), c.placed);
        std::size_t rejected = 0;
        for (const Decision& d : bot.decisions(BotRig::user, 100)) {
            // Only decisions whose risk check ran and refused are counted. An unset approval means
            // no check was made.
            if (!d.risk.approved || *d.risk.approved)
                continue;
            ++rejected;
            EXPECT_NE(std::find(d.risk.reasons.begin(), d.risk.reasons.end(), c.reason), d.risk.reasons.end());
        }
        // Every entry that was not placed was refused, and each refusal carries the case's
        // expected reason.
        EXPECT_EQ(rejected, four.size() - c.placed);
    }
}

// Disconnecting a broker: its running strategies pause with a decision saying why, its waiting
// question and queued order go, and the bot no longer touches that account, while another
// connection's strategy carries on.
TEST(BrokerRemoved, TheBotStopsTradingOnTheConnectionAndSaysWhy) {
    const UserId user = BotRig::user;
    BotRig rig;
    rig.limits[user].max_order_value = 20000; // a whole 20 % allocation
    // Both connections are authorized with caps far above any order made here.
    const ConnectionState authorized{true, true, false, true, false, 50000.0, 500000.0};
    rig.connections[{user, 5}] = authorized;
    rig.connections[{user, 6}] = authorized;
    // Three strategies on connection 5 and one on connection 6. Only the first three are affected
    // by the removal.
    const Strategy holder = rig.start({"AAPL"}, "auto", "2026-03-02", Id{5});
    const Strategy asker = rig.start({"MSFT"}, "ask", "2026-03-02", Id{5});
    const Strategy buyer = rig.start({"NVDA"}, "auto", "2026-03-02", Id{5});
    const Strategy elsewhere = rig.start({"JPM"}, "auto", "2026-03-02", Id{6});
    // Day 1: AAPL and JPM are bought with a stop (filled at day 2's open).
    rig.signals.enter("AAPL", "2026-03-02", 90.0);
    rig.signals.enter("JPM", "2026-03-02", 90.0);
    rig.bot.evaluate_day(date("2026-03-02"));
    // Day 2: a question on MSFT waits for the user, an NVDA buy is queued for day 3's open.
    rig.signals.enter("MSFT", "2026-03-03");
    rig.signals.enter("NVDA", "2026-03-03");
    rig.bot.evaluate_day(date("2026-03-03"));
    const auto waiting = rig.bot.approvals(user, after_close("2026-03-03"));
    ASSERT_EQ(waiting.size(), 1u);

    // Answers the ids of the paused strategies, in the order those strategies were started.
    const auto paused =
        rig.bot.connection_removed(user, 5, "Main desk", false, after_close("2026-03-03") + std::chrono::minutes(5));
    // Drops the rig's state for connection 5 as well, so later lookups find it gone.
    rig.connections.erase({user, 5});
    EXPECT_EQ(paused, (std::vector<Id>{holder.id, asker.id, buyer.id}));
    for (const Strategy& s : rig.bot.strategies(user))
        EXPECT_EQ(s.status, s.id == elsewhere.id ? "active" : "paused") << s.name;
    std::size_t stops = 0;
    for (const Decision& d : rig.bot.decisions(user, 300)) {
        if (d.action != "stop")
            continue;
        ++stops;
        // A stop decision has no risk verdict.
        EXPECT_FALSE(d.risk.approved.has_value());
        EXPECT_NE(d.risk.note.find("broker connection \"Main desk\" was disconnected"), std::string::npos)
            << d.risk.note;
        EXPECT_EQ(d.inputs.value("reason", ""), "connection_removed");
    }
    // One stop for each paused strategy.
    EXPECT_EQ(stops, 3u);

    // The question can no longer be approved, and says why.
    EXPECT_TRUE(rig.bot.approvals(user, after_close("2026-03-03")).empty());
    // Answering the withdrawn question an hour later is refused, and the refusal says it was
    // withdrawn.
    const auto answer = rig.bot.answer(user, waiting[0].id, true, after_close("2026-03-03") + std::chrono::hours(1));
    ASSERT_TRUE(std::holds_alternative<AreaError>(answer));
    EXPECT_NE(std::get<AreaError>(answer).detail.get<std::string>().find("withdrawn"), std::string::npos);
    // The waiting question's decision reads dropped, and the queued buy's decision reads
    // cancelled.
    EXPECT_EQ(rig.last_decision("MSFT").order_state, "dropped");
    EXPECT_EQ(rig.last_decision("NVDA").order_state, "cancelled");

    // Day 3 falls through both stops: the other connection's stop sells, the gone one's holding
    // stays as the owner left it and its cancelled buy never fills.
    for (const char* symbol : {"AAPL", "JPM", "NVDA"})
        rig.prices.set(symbol, "2026-03-04", {85, 86, 80, 82});
    rig.bot.evaluate_day(date("2026-03-04"));
    std::vector<Order> gone_orders;
    std::vector<Position> gone_positions;
    rig.bot.with_connection_account(user, 5, [&](const PracticeLedger& l) {
        gone_orders = l.orders();
        gone_positions = l.positions();
    });
    // The holding on the removed connection stays as it was. No stop acted on it.
    ASSERT_EQ(gone_positions.size(), 1u);
    EXPECT_EQ(gone_positions[0].symbol, "AAPL");
    for (const Order& o : gone_orders)
        if (o.symbol == "NVDA") {
            EXPECT_EQ(o.reason, "connection_removed");
        }
    // Only the filled buy and the cancelled buy are there.
    EXPECT_EQ(gone_orders.size(), 2u) << "no protective sell placed on a gone account";
    std::vector<Position> other;
    rig.bot.with_connection_account(user, 6, [&](const PracticeLedger& l) { other = l.positions(); });
    // The other connection's stop sold its holding, so it now holds nothing.
    EXPECT_TRUE(other.empty()) << "the other connection's stop still protects it";
}

} // namespace
} // namespace selmora::demo::bot::testing
