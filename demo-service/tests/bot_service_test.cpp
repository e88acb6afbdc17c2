// The bot inside the running service: the road to real money over HTTP, the trading days the
// service clock makes due, what survives a restart, and the demo that is alive on first start.
#include "quant/strategies.hpp"
#include "service_fixture.hpp"
#include "temp_files.hpp"

#include <filesystem>
#include <functional>
#include <set>

#include <stdlib.h>

namespace selmora::demo::testing {
namespace {

namespace fs = std::filesystem;

// Gives each test its own SQLite file in a temp folder, so restart() can bring up a new service on
// the same data.
class BotService : public ServiceTest {
  public:
    TempFolder folder{"selmora-bot"};
    // Read in configure, so a subclass must set it before the service is first configured.
    bool seed_bot = false;
    void configure(http::ServiceConfig& config) override {
        config.data = (folder.path / "service.sqlite3").string();
        config.seed_bot = seed_bot;
    }

    // Stops the service and starts another on the same file, at the same moment.
    void restart() {
        // The current service time is kept, so the restarted service resumes at the same moment
        // and sees no new sessions as due.
        const auto now = service->clock().now();
        TearDown();
        http::ServiceConfig config;
        config.now = now;
        config.accounts.pbkdf2_iterations = 1000;
        config.request_log = false;
        config.limits.workers = 8;
        // This config repeats the accounts and limits of the base fixture; configure then points
        // the new service at the same file.
        config.seeded = {{pro_email, pro_password, auth::Plan::pro, false, ""},
                         {free_email, free_password, auth::Plan::free, false, ""}};
        configure(config);
        // The old service is destroyed before the new one opens the same file.
        service.reset();
        service = std::make_unique<http::Service>(config);
        // Port 0 lets the system choose a free port; a result of 0 or less would mean the bind
        // failed.
        port = service->bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        server_thread = std::thread([this] { service->run(); });
        // The test waits for the server thread to report running before it builds a client, so
        // that early calls are not refused.
        while (!service->running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_read_timeout(60);
    }

    httplib::Headers pro() { return bearer(sign_in(pro_email, pro_password)["access_token"]); }
    httplib::Headers free_account() { return bearer(sign_in(free_email, free_password)["access_token"]); }

    // Moves the service clock through the dev endpoint; the sessions it passes are evaluated at
    // the next call.
    void move_clock(const std::string& to) {
        ASSERT_EQ(call("POST", "/api/v1/dev/clock", {{"now", to}}).status, 200);
    }

    // A started strategy: the first kind whose out-of-sample backtest passes on five large caps.
    json started_strategy(const httplib::Headers& who, const std::string& approval) {
        for (const quant::StrategyDescriptor& kind : quant::strategies()) {
            const json draft{{"name", kind.title},
                             {"kind", kind.key},
                             {"symbols", {"AAPL", "MSFT", "NVDA", "JPM", "COST"}},
                             {"params", {{"risk_per_trade_pct", 1}, {"park_idle", 0}, {"market_filter", 0}}},
                             {"allocation_pct", 20},
                             {"connection_id", nullptr},
                             {"approval", approval}};
            const Answer created = call("POST", "/api/v1/strategies", draft, who);
            EXPECT_EQ(created.status, 201) << created.body.dump();
            const std::string path = "/api/v1/strategies/" + created.body["id"].dump();
            const Answer tested = call("POST", path + "/backtest", nullptr, who);
            EXPECT_EQ(tested.status, 200) << tested.body.dump();
            // Compared with true, so a missing or non-boolean "passed" also counts as failed.
            if (tested.body["gate"]["passed"] != true) {
                EXPECT_EQ(call("DELETE", path, nullptr, who).status, 204);
                continue;
            }
            const Answer started = call("POST", path + "/activate", nullptr, who);
            EXPECT_EQ(started.status, 200) << started.body.dump();
            return started.body;
        }
        ADD_FAILURE() << "no kind passes the gate on these stocks";
        return json::object();
    }

    std::vector<json> decisions(const httplib::Headers& who) {
        // 300 is the most entries the tests expect in one read; the seeded test relies on this
        // cap.
        const Answer a = call("GET", "/api/v1/quant/decisions?limit=300", nullptr, who);
        EXPECT_EQ(a.status, 200) << a.body.dump();
        return {a.body.begin(), a.body.end()};
    }
};

TEST_F(BotService, KindsComeInTheEnginesOrderWithTheirWarning) {
    const auto who = pro();
    const auto raw = client->Get("/api/v1/strategies/kinds", who);
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->status, 200);
    // Our writer sorts object keys; this document's order is the form's order.
    std::size_t previous = 0;
    for (const quant::StrategyDescriptor& d : quant::strategies()) {
        // The raw body is searched because parsing it would lose the key order; each key's
        // position must come after the one before.
        const std::size_t at = raw->body.find("\"" + d.key + "\":");
        ASSERT_NE(at, std::string::npos) << d.key;
        EXPECT_GT(at, previous) << d.key << " is out of order in " << raw->body;
        previous = at;
    }
    const json body = json::parse(raw->body);
    EXPECT_EQ(body["kinds"].size(), quant::strategies().size());
    EXPECT_FALSE(body["warning"].get<std::string>().empty());
}

// Follows one strategy from draft to start: refused without a backtest, then allowed or refused
// according to the gate, then readiness and approval modes, the free plan's refusal and access
// from another account.
TEST_F(BotService, TheRoadToStartingAStrategyIsRefusedAtEachGateWithItsCode) {
    const auto who = pro();
    const json draft{{"name", "Core"},
                     {"kind", "selmora_core"},
                     {"symbols", {"AAPL", "MSFT"}},
                     {"params", json::object()},
                     {"allocation_pct", 20},
                     {"connection_id", nullptr},
                     {"approval", "ask"}};
    const Answer created = call("POST", "/api/v1/strategies", draft, who);
    ASSERT_EQ(created.status, 201);
    EXPECT_TRUE(created.body["last_backtest"].is_null());
    const std::string path = "/api/v1/strategies/" + created.body["id"].dump();

    const Answer untested = call("POST", path + "/activate", nullptr, who);
    EXPECT_EQ(untested.status, 409);
    EXPECT_EQ(untested.body["detail"]["error"], "backtest_required");

    const Answer tested = call("POST", path + "/backtest", nullptr, who);
    ASSERT_EQ(tested.status, 200) << tested.body.dump();
    for (const char* field : {"window", "trades", "total_return", "max_drawdown", "psr", "buy_and_hold_return", "caveat"})
        EXPECT_TRUE(tested.body["summary"].contains(field)) << field;
    const json listed = call("GET", "/api/v1/strategies", nullptr, who).body[0];
    EXPECT_EQ(listed["last_backtest"]["gate"], tested.body["gate"]);

    const Answer start = call("POST", path + "/activate", nullptr, who);
    // Whether the gate passes depends on the market data, so both outcomes are checked; a failure
    // must repeat the gate's reasons.
    if (tested.body["gate"]["passed"] == true) {
        EXPECT_EQ(start.status, 200) << start.body.dump();
        EXPECT_EQ(start.body["status"], "active");
    } else {
        EXPECT_EQ(start.status, 409);
        EXPECT_EQ(start.body["detail"]["error"], "backtest_failed");
        EXPECT_EQ(start.body["detail"]["reasons"], tested.body["gate"]["reasons"]);
    }

    const Answer readiness = call("GET", path + "/readiness", nullptr, who);
    ASSERT_EQ(readiness.status, 200);
    std::set<std::string> groups;
    for (const json& check : readiness.body["checks"])
        groups.insert(check["group"].get<std::string>());
    EXPECT_EQ(groups, (std::set<std::string>{"out_of_sample", "paper", "operations"}));
    EXPECT_EQ(readiness.body["ready"], false) << "no practice record yet";
    // Without a practice record, the report still gives the earliest date the practice period can
    // end.
    EXPECT_TRUE(readiness.body.contains("earliest_paper_completion"));

    // A refused switch leaves the approval as it was, so both refused cases still expect "ask".
    struct Case {
        const char* what;
        json body;
        int status;
        const char* approval; // as listed afterwards
    } switches[] = {
        {"to auto", {{"mode", "auto"}}, 200, "auto"},
        {"back to ask", {{"mode", "ask"}}, 200, "ask"},
        {"an unknown mode", {{"mode", "sometimes"}}, 422, "ask"},
        {"no mode", json::object(), 422, "ask"},
    };
    for (const Case& c : switches) {
        EXPECT_EQ(call("POST", path + "/approval", c.body, who).status, c.status) << c.what;
        EXPECT_EQ(call("GET", "/api/v1/strategies", nullptr, who).body[0]["approval"], c.approval) << c.what;
    }

    // The free plan may keep a strategy but not run one.
    const auto free = free_account();
    // The free plan may store a strategy but is refused at the plan gate when it tries to start
    // it.
    const Answer kept = call("POST", "/api/v1/strategies", draft, free);
    ASSERT_EQ(kept.status, 201);
    const Answer refused = call("POST", "/api/v1/strategies/" + kept.body["id"].dump() + "/activate", nullptr, free);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body["detail"]["error"], "upgrade_required");
    EXPECT_EQ(refused.body["detail"]["feature"], "automated_mode");

    // Someone else's strategy, or none, is not found; an answer to no request is refused.
    EXPECT_EQ(call("POST", path + "/backtest", nullptr, free).status, 404);
    EXPECT_EQ(call("GET", path + "/readiness", nullptr, free).status, 404);
    // Approval ids that do not exist, and ones that are not numbers, both answer 404.
    EXPECT_EQ(call("POST", "/api/v1/approvals/999999/approve", nullptr, who).status, 404);
    EXPECT_EQ(call("POST", "/api/v1/approvals/x/reject", nullptr, who).status, 404);
}

// Checks catch-up evaluation, one per symbol and session, that the data stays the same across
// restarts, and that a later session adds only its own decisions.
TEST_F(BotService, EachClosedSessionIsEvaluatedOnceInOrderAndEverythingSurvivesARestart) {
    auto who = pro();
    const json strategy = started_strategy(who, "auto");
    const std::size_t symbols = strategy["symbols"].size();
    ASSERT_GT(symbols, 0u);

    // Started on Monday during the session: Monday's close is its first evaluation. The clock
    // jumps to Wednesday evening; the sessions in between are caught up at the next call.
    move_clock("2026-03-04T22:00:00Z");
    // A new token is needed because the clock jump made the old one expire.
    who = pro(); // the access token lapsed with the jump
    const auto first = decisions(who);
    // One evaluation per symbol and session; a stop or target reached adds its own sell.
    auto per_day = [](const std::vector<json>& log) {
        std::map<std::string, int> out;
        for (const json& d : log)
            if (!d["inputs"].contains("trigger"))
                ++out[d["day"].get<std::string>()];
        return out;
    };
    const int n = static_cast<int>(symbols);
    EXPECT_EQ(per_day(first), (std::map<std::string, int>{{"2026-03-02", n}, {"2026-03-03", n}, {"2026-03-04", n}}));
    // ISO dates compare correctly as strings, so days that never increase mean the newest come
    // first.
    for (std::size_t i = 1; i < first.size(); ++i) // newest first, days in order
        EXPECT_GE(first[i - 1]["day"].get<std::string>(), first[i]["day"].get<std::string>());
    const json performance = call("GET", "/api/v1/quant/performance", nullptr, who).body;
    // One equity point per session evaluated: Monday, Tuesday and Wednesday.
    EXPECT_EQ(performance["equity_curve"].size(), 3u) << performance.dump();
    const json quality = call("GET", "/api/v1/trading/execution-quality?days=30", nullptr, who).body;
    const json listed = call("GET", "/api/v1/strategies", nullptr, who).body;

    // A restart, and a second one, at the same moment: nothing is evaluated again, nothing lost.
    restart();
    restart();
    who = pro();
    EXPECT_EQ(decisions(who), first);
    EXPECT_EQ(call("GET", "/api/v1/strategies", nullptr, who).body, listed);
    EXPECT_EQ(call("GET", "/api/v1/quant/performance", nullptr, who).body, performance);
    EXPECT_EQ(call("GET", "/api/v1/trading/execution-quality?days=30", nullptr, who).body, quality);

    // The clock moves on one session after the restart: that session alone is added.
    move_clock("2026-03-05T22:00:00Z");
    who = pro();
    const auto later = decisions(who);
    EXPECT_EQ(per_day(later),
              (std::map<std::string, int>{{"2026-03-02", n}, {"2026-03-03", n}, {"2026-03-04", n}, {"2026-03-05", n}}));
    EXPECT_EQ(later.front()["day"], "2026-03-05");
    const json engine = call("GET", "/api/v1/quant/engine", nullptr, who).body;
    EXPECT_EQ(engine["active_strategies"].size(), 1u);
    EXPECT_EQ(engine["global_halt"], false);
    EXPECT_EQ(engine["last_evaluated_session"], "2026-03-05");
}

// Any positive limit is accepted, even a very large one; zero, negative and non-numeric limits are
// refused with 422, and so are zero days.
TEST_F(BotService, TheDecisionLogLimitIsBoundedAndCheckedOverHttp) {
    const auto who = pro();
    struct Case {
        const char* query;
        int status;
    } cases[] = {{"", 200}, {"?limit=1", 200}, {"?limit=300", 200}, {"?limit=100000", 200},
                 {"?limit=0", 422}, {"?limit=-3", 422}, {"?limit=ten", 422}};
    for (const Case& c : cases)
        EXPECT_EQ(call("GET", std::string("/api/v1/quant/decisions") + c.query, nullptr, who).status, c.status)
            << c.query;
    EXPECT_EQ(call("GET", "/api/v1/trading/execution-quality?days=0", nullptr, who).status, 422);
}

// seed_bot is set before the base SetUp, so the service's first start already has the demo
// strategies.
class SeededBot : public BotService {
  public:
    void SetUp() override {
        seed_bot = true;
        BotService::SetUp();
    }
};

// Seeding gives the pro account two active, backtested strategies, one in each approval mode, with
// a practice record; the free account gets nothing.
TEST_F(SeededBot, TheProAccountHasTwoStrategiesWithAPracticeRecordAndTheFreeAccountStartsEmpty) {
    const auto who = pro();
    const json strategies = call("GET", "/api/v1/strategies", nullptr, who).body;
    ASSERT_EQ(strategies.size(), 2u) << strategies.dump();
    std::set<std::string> approvals;
    for (const json& s : strategies) {
        approvals.insert(s["approval"].get<std::string>());
        EXPECT_EQ(s["status"], "active") << s.dump();
        EXPECT_FALSE(s["last_backtest"].is_null());
    }
    EXPECT_EQ(approvals, (std::set<std::string>{"ask", "auto"}));

    const auto log = decisions(who);
    // The log is cut at the 300 entries the helper asks for.
    ASSERT_EQ(log.size(), 300u) << "90 sessions of ten symbols, and protective sells, exceed the limit";
    bool layered = false;
    for (const json& d : log)
        layered = layered || d["inputs"].contains("reasoning");
    EXPECT_TRUE(layered) << "the core model's decisions carry their layered reasoning";

    const json performance = call("GET", "/api/v1/quant/performance", nullptr, who).body;
    // One equity point for each of the 90 replayed sessions.
    EXPECT_EQ(performance["equity_curve"].size(), 90u);
    EXPECT_GT(performance["overall"]["trades"].get<long long>(), 0) << performance.dump();
    // The replay's orders over its 90 sessions: an entry never taken where the exit holds leaves
    // quiet months, so a 30-day window may hold none on a given start date.
    EXPECT_GT(call("GET", "/api/v1/trading/execution-quality?days=130", nullptr, who).body["strategy"]["orders"],
              0);

    const auto free = free_account();
    EXPECT_TRUE(call("GET", "/api/v1/strategies", nullptr, free).body.empty());
    EXPECT_TRUE(decisions(free).empty());
    EXPECT_TRUE(call("GET", "/api/v1/approvals", nullptr, free).body.empty());

    // A restart on the same file does not seed it again.
    restart();
    EXPECT_EQ(call("GET", "/api/v1/strategies", nullptr, pro()).body.size(), 2u);
}

} // namespace
} // namespace selmora::demo::testing
