// The operator's console: who may use it, the global halt reaching every account's bot, the keys
// that never come back in clear, the payment check, and the keys configuring the sandbox providers.
#include "admin/admin.hpp"
#include "quant/strategies.hpp"
#include "service_fixture.hpp"
#include "store/store.hpp"
#include "temp_files.hpp"

#include <set>

namespace selmora::demo::testing {
namespace {

// Two extra seeded accounts, one for the operator and one more ordinary account.
inline constexpr const char* operator_email = "operator@test.example";
inline constexpr const char* operator_password = "operator-password-123";
inline constexpr const char* second_email = "second@test.example";
inline constexpr const char* second_password = "second-password-123";

// Secrets of a plausible form, long enough that their whole text can be searched for.
const std::string stripe_secret = "sk_ymas_45Np7LnCdHxRzUbDpMmPmUmErJtQrPx9814983746";
// Each secret is long and distinct, so finding any part of its text in an answer, log or file
// means it leaked.
const std::string webhook_secret = "whwgj_Cu0Ja1Un8Mq1Un3Ic6Bm0Dn8Ld0Lo8";
const std::string paypal_client = "AcLiEnTiDfOrPaYpAlSaNdBoX-0123456789abcdef";
const std::string paypal_secret = "EsTwTzWeHmAqSoIfEgZmEiC_6497737246sygubw";
const std::string x_token = "AAAAAAAAAAAAAAAAAAAAAXbearerTokenForTheSearchApi0123";

// Each fixture gets its own folder, so the store file can be read back and reopened after a
// restart.
class AdminService : public ServiceTest {
  public:
    TempFolder folder{"selmora-admin"};
    // The operator account is seeded on the ultra plan with the flag set to true; the second
    // account, on pro with the flag false, is a further ordinary account.
    void configure(http::ServiceConfig& config) override {
        config.data = (folder.path / "service.sqlite3").string();
        config.seeded.push_back({operator_email, operator_password, auth::Plan::ultra, true, ""});
        config.seeded.push_back({second_email, second_password, auth::Plan::pro, false, ""});
    }

    // An operator session with a fresh step-up token.
    httplib::Headers op() {
        // Each call signs in afresh and adds a new step-up token.
        const std::string access = sign_in(operator_email, operator_password)["access_token"];
        return bearer(access, step_up(access, operator_password));
    }
    httplib::Headers pro() {
        const std::string access = sign_in(pro_email, pro_password)["access_token"];
        return bearer(access, step_up(access, pro_password));
    }

    void save_all_keys(const httplib::Headers& who) {
        // The card key is sent with blanks around it; the status hint later shows the last four
        // characters of the trimmed key.
        ASSERT_EQ(call("PUT", "/api/v1/admin/billing",
                       {{"secret_key", " " + stripe_secret + " "},
                        {"webhook_secret", webhook_secret},
                        {"price_pro", "price_1Pro"},
                        {"price_max", "price_1Max"},
                        {"price_ultra", "price_1Ultra"}},
                       who)
                      .status,
                  200);
        ASSERT_EQ(call("PUT", "/api/v1/admin/billing/paypal",
                       {{"client_id", paypal_client},
                        {"secret", paypal_secret},
                        {"mode", "sandbox"},
                        {"plan_pro", "P-1PRO"},
                        {"plan_max", "P-1MAX"},
                        {"plan_ultra", "P-1ULTRA"}},
                       who)
                      .status,
                  200);
        // Every saved secret lives in one of these three calls, and every test that needs all keys
        // uses them.
        ASSERT_EQ(call("PUT", "/api/v1/admin/news/x-token", {{"bearer_token", x_token}}, who).status, 200);
    }
};

// One admin call: its method, its path and a body, null when none is sent.
struct AdminCall {
    const char* method;
    const char* path;
    json body;
};
// All sixteen admin calls, with bodies the operator could send, so each refusal test covers the
// whole console.
const AdminCall admin_calls[] = {
    {"GET", "/api/v1/admin/overview", nullptr},
    {"POST", "/api/v1/admin/trading/halt", nullptr},
    {"POST", "/api/v1/admin/trading/resume", nullptr},
    {"GET", "/api/v1/admin/billing/status", nullptr},
    {"PUT", "/api/v1/admin/billing", {{"secret_key", stripe_secret}, {"price_pro", "price_x"}}},
    {"DELETE", "/api/v1/admin/billing", nullptr},
    {"GET", "/api/v1/admin/billing/paypal/status", nullptr},
    {"PUT", "/api/v1/admin/billing/paypal", {{"client_id", paypal_client}, {"secret", paypal_secret}, {"mode", "live"}}},
    {"DELETE", "/api/v1/admin/billing/paypal", nullptr},
    {"POST", "/api/v1/admin/billing/doctor", nullptr},
    {"GET", "/api/v1/admin/billing/metrics", nullptr},
    {"GET", "/api/v1/admin/news/status", nullptr},
    {"PUT", "/api/v1/admin/news/x-token", {{"bearer_token", x_token}}},
    {"DELETE", "/api/v1/admin/news/x-token", nullptr},
    {"GET", "/api/v1/admin/intel/sources", nullptr},
    {"GET", "/api/v1/admin/setup", nullptr},
};

// Saves all keys, snapshots their status, then makes every call as a stepped-up pro user and with
// no token, and checks that nothing changed.
TEST_F(AdminService, EveryCallRefusesAnyoneButAnOperatorAndChangesNothing) {
    const auto operator_session = op();
    save_all_keys(operator_session);
    const json card_before = call("GET", "/api/v1/admin/billing/status", nullptr, operator_session).body;
    const json paypal_before = call("GET", "/api/v1/admin/billing/paypal/status", nullptr, operator_session).body;
    const json news_before = call("GET", "/api/v1/admin/news/status", nullptr, operator_session).body;

    // A pro account with a valid step-up token still gets the plain refusal, not a step-up demand,
    // and never an operator's data; without a token the call is unauthenticated.
    const auto user = pro();
    for (const AdminCall& c : admin_calls) {
        const Answer a = call(c.method, c.path, c.body, user);
        EXPECT_EQ(a.status, 403) << c.method << " " << c.path << ": " << a.body.dump();
        EXPECT_EQ(a.body["detail"], "Only an operator account can use the admin console.") << c.path;
        // The refusal holds only its detail field, so no operator data is returned alongside it.
        EXPECT_EQ(a.body.size(), 1u) << c.path << ": " << a.body.dump();
        EXPECT_EQ(call(c.method, c.path, c.body).status, 401) << c.path;
    }
    // A non-operator's body that the operator's call would refuse is not even judged.
    EXPECT_EQ(call("PUT", "/api/v1/admin/billing", json::object(), user).status, 403);

    // The snapshots still match and the halt is still off, though the refused calls included
    // saves, deletes and a halt.
    EXPECT_EQ(call("GET", "/api/v1/admin/billing/status", nullptr, operator_session).body, card_before);
    EXPECT_EQ(call("GET", "/api/v1/admin/billing/paypal/status", nullptr, operator_session).body, paypal_before);
    EXPECT_EQ(call("GET", "/api/v1/admin/news/status", nullptr, operator_session).body, news_before);
    EXPECT_EQ(call("GET", "/api/v1/admin/overview", nullptr, operator_session).body["trading"]["global_halt"], false);
}

// Halting works with a plain token; resuming and every PUT or DELETE need step-up.
TEST_F(AdminService, ResumingAndEveryKeyChangeNeedStepUpWhileHaltingDoesNot) {
    const std::string access = sign_in(operator_email, operator_password)["access_token"];
    const auto plain = bearer(access);
    // The halt answer records which account changed it.
    const Answer halted = call("POST", "/api/v1/admin/trading/halt", nullptr, plain);
    ASSERT_EQ(halted.status, 200) << halted.body.dump();
    EXPECT_EQ(halted.body["global_halt"], true);
    EXPECT_EQ(halted.body["changed_by"], operator_email);
    for (const AdminCall& c : admin_calls) {
        const std::string path = c.path;
        // Resume plus the three PUTs and three DELETEs make seven calls that must each ask for
        // step-up.
        const bool sensitive = path == "/api/v1/admin/trading/resume" || std::string(c.method) == "PUT" ||
                               std::string(c.method) == "DELETE";
        if (!sensitive)
            continue;
        const Answer a = call(c.method, c.path, c.body, plain);
        EXPECT_EQ(a.status, 403) << c.path;
        EXPECT_EQ(a.body["detail"]["error"], "step_up_required") << c.path;
    }
    // Input the handler would refuse is refused before the password is asked for.
    const Answer bad = call("PUT", "/api/v1/admin/billing/paypal", {{"client_id", "short"}, {"mode", "test"}}, plain);
    // The body is judged before step-up, so bad input gets 422 listing each bad field, here
    // client_id, secret and mode.
    ASSERT_EQ(bad.status, 422) << bad.body.dump();
    std::set<std::string> fields;
    for (const json& item : bad.body["detail"])
        fields.insert(item["loc"][1]);
    EXPECT_EQ(fields, (std::set<std::string>{"client_id", "secret", "mode"}));
    // A token the handler refuses is answered 422 before the step-up demand as well.
    EXPECT_EQ(call("PUT", "/api/v1/admin/news/x-token", {{"bearer_token", "  nineteen-chars-xx  "}}, plain).status, 422);

    const auto stepped = bearer(access, step_up(access, operator_password));
    const Answer resumed = call("POST", "/api/v1/admin/trading/resume", nullptr, stepped);
    ASSERT_EQ(resumed.status, 200);
    EXPECT_EQ(resumed.body["global_halt"], false);
}

// Restarts the service on the same file with request logging on, then checks that no secret shows
// in answers, the captured log or the store files.
TEST_F(AdminService, NoSecretInAnyAnswerLogLineOrTheStoreFile) {
    ::testing::internal::CaptureStdout();
    {
        // A service that logs every request, on the same file.
        TearDown();
        // The fixture's service is replaced by one built here with request_log turned on.
        http::ServiceConfig config;
        config.now = parse_iso_datetime(start_time);
        // A low PBKDF2 iteration count keeps each sign-in cheap.
        config.accounts.pbkdf2_iterations = 1000;
        config.request_log = true;
        config.seeded = {{pro_email, pro_password, auth::Plan::pro, false, ""}};
        configure(config);
        service.reset();
        service = std::make_unique<http::Service>(config);
        // Port 0 lets the system pick a free port, which bind returns.
        port = service->bind("127.0.0.1", 0);
        server_thread = std::thread([this] { service->run(); });
        // The client is made only once the run loop reports it is running.
        while (!service->running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
    }
    const auto who = op();
    save_all_keys(who);
    std::string answers;
    // Every GET answer and the doctor report are gathered for the search below.
    for (const AdminCall& c : admin_calls)
        if (std::string(c.method) == "GET" || std::string(c.path).ends_with("doctor"))
            answers += call(c.method, c.path, nullptr, who).body.dump();
    const json card = call("GET", "/api/v1/admin/billing/status", nullptr, who).body;
    EXPECT_EQ(card["configured"], true);
    EXPECT_EQ(card["mode"], "test");
    // The hint is the last four characters of the trimmed key plus the day it was set.
    EXPECT_EQ(card["hint"], "…6789, set 2026-03-02") << "the last four of the trimmed key";
    EXPECT_EQ(card["price_pro"], "price_1Pro");
    const json paypal = call("GET", "/api/v1/admin/billing/paypal/status", nullptr, who).body;
    EXPECT_EQ(paypal["client_hint"], "…cdef, set 2026-03-02");
    EXPECT_EQ(call("GET", "/api/v1/admin/news/status", nullptr, who).body["x"]["hint"], "…0123, set 2026-03-02");

    // What the operator saved survives a restart, sealed; then removal erases it.
    TearDown();
    service.reset();
    const std::string log = ::testing::internal::GetCapturedStdout();
    // Both the database and its WAL file are read, since recent writes may still sit in the WAL.
    const std::string file = file_bytes(folder.path / "service.sqlite3") + file_bytes(folder.path / "service.sqlite3-wal");
    for (const std::string& secret : {stripe_secret, webhook_secret, paypal_client, paypal_secret, x_token}) {
        EXPECT_EQ(answers.find(secret), std::string::npos) << secret;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
        // No answer holds even the first 16 characters of a secret.
        EXPECT_EQ(answers.find(secret.substr(0, 16)), std::string::npos) << secret;
    }
    // The call itself is logged, so a missing secret in the log is not due to logging being off.
    EXPECT_NE(log.find("PUT /api/v1/admin/billing"), std::string::npos) << "the log does record the call";

    // SetUp brings a service up again on the same folder: the saved hint survives, the doctor is
    // ready, and each DELETE then clears its keys.
    SetUp();
    const auto again = op();
    EXPECT_EQ(call("GET", "/api/v1/admin/billing/status", nullptr, again).body["hint"], "…6789, set 2026-03-02");
    const Answer doctor = call("POST", "/api/v1/admin/billing/doctor", nullptr, again);
    EXPECT_EQ(doctor.body["ready"], true) << doctor.body.dump();
    for (const char* path : {"/api/v1/admin/billing", "/api/v1/admin/billing/paypal", "/api/v1/admin/news/x-token"})
        ASSERT_EQ(call("DELETE", path, nullptr, again).status, 200) << path;
    EXPECT_EQ(call("GET", "/api/v1/admin/billing/status", nullptr, again).body["configured"], false);
    // After removal the PayPal status falls back to sandbox mode with an empty hint.
    EXPECT_EQ(call("GET", "/api/v1/admin/billing/paypal/status", nullptr, again).body,
              json({{"configured", false}, {"mode", "sandbox"}, {"client_hint", ""}}));
    EXPECT_EQ(call("GET", "/api/v1/admin/news/status", nullptr, again).body["x"],
              json({{"configured", false}, {"hint", ""}}));
}

// Each of two accounts runs an automatic strategy; while halted every buy is refused, and after
// resuming buys are approved again.
TEST_F(AdminService, TheHaltStopsEveryAccountsBuysAndResumeRestoresThem) {
    // Each account runs an automatic strategy that passed its backtest.
    auto start = [&](const httplib::Headers& who) {
        // Tries each strategy kind in turn and keeps the first whose backtest passes the gate,
        // deleting the others; if none passes the test fails.
        for (const quant::StrategyDescriptor& kind : quant::strategies()) {
            const json draft{{"name", kind.title},
                             {"kind", kind.key},
                             {"symbols", {"AAPL", "MSFT", "NVDA", "JPM", "COST"}},
                             {"params", {{"risk_per_trade_pct", 1}, {"park_idle", 0}, {"market_filter", 0}}},
                             {"allocation_pct", 20},
                             {"connection_id", nullptr},
                             {"approval", "auto"}};
            const Answer created = call("POST", "/api/v1/strategies", draft, who);
            // The id is dumped as JSON, so a numeric id becomes its decimal text in the path.
            const std::string path = "/api/v1/strategies/" + created.body["id"].dump();
            if (call("POST", path + "/backtest", nullptr, who).body["gate"]["passed"] != true) {
                call("DELETE", path, nullptr, who);
                continue;
            }
            ASSERT_EQ(call("POST", path + "/activate", nullptr, who).status, 200);
            // Each account activates exactly one strategy, which is why the overview counts two.
            return;
        }
        FAIL() << "no kind passes the gate";
    };
    const auto user_a = bearer(sign_in(pro_email, pro_password)["access_token"]);
    const auto user_b = bearer(sign_in(second_email, second_password)["access_token"]);
    start(user_a);
    start(user_b);
    const std::string op_access = sign_in(operator_email, operator_password)["access_token"];
    // The halt itself needs no step-up.
    ASSERT_EQ(call("POST", "/api/v1/admin/trading/halt", nullptr, bearer(op_access)).status, 200);

    // Every account's dashboard reports the halt.
    EXPECT_EQ(call("GET", "/api/v1/quant/engine", nullptr, user_a).body["global_halt"], true);
    EXPECT_EQ(call("GET", "/api/v1/quant/engine", nullptr, user_b).body["global_halt"], true);

    // A month of sessions while halted: every buy is refused for the halt, none is placed.
    ASSERT_EQ(call("POST", "/api/v1/dev/clock", {{"now", "2026-04-02T22:00:00Z"}}).status, 200);
    // Signs in again for each read and asks for up to 300 decisions.
    auto decisions = [&](const std::string& email, const std::string& password) {
        const auto who = bearer(sign_in(email, password)["access_token"]);
        return call("GET", "/api/v1/quant/decisions?limit=300", nullptr, who).body;
    };
    int refused = 0;
    for (const auto& [email, password] : {std::pair{pro_email, pro_password}, {second_email, second_password}}) {
        const json log = decisions(email, password);
        ASSERT_FALSE(log.empty()) << email;
        for (const json& d : log) {
            if (d["proposal"].value("side", "") != "buy")
                continue;
            // Every buy in the halted month must be unapproved; counting only those with
            // global_halt among the reasons shows the halt was the cause.
            EXPECT_FALSE(d["risk"].value("approved", false)) << email << ": " << d.dump();
            // The reasons are dumped to text and searched, and the comparison's bool is added as 0
            // or 1.
            refused += d["risk"].value("reasons", json::array()).dump().find("global_halt") != std::string::npos;
        }
    }
    EXPECT_GT(refused, 0) << "a month of five stocks proposes some buy";
    const json overview =
        call("GET", "/api/v1/admin/overview", nullptr, bearer(sign_in(operator_email, operator_password)["access_token"]))
            .body;
    EXPECT_EQ(overview["trading"]["global_halt"], true);
    EXPECT_EQ(overview["trading"]["active_strategies"], 2);
    // rfind with position 0 tests whether the first alert starts with that text.
    EXPECT_EQ(overview["alerts"][0].get<std::string>().rfind("Global trading halt is ON", 0), 0u) << overview.dump();

    // Resumed, the next month's buys go through again.
    const std::string access = sign_in(operator_email, operator_password)["access_token"];
    // Resuming, unlike halting, needs a stepped-up session.
    ASSERT_EQ(call("POST", "/api/v1/admin/trading/resume", nullptr, bearer(access, step_up(access, operator_password)))
                  .status,
              200);
    ASSERT_EQ(call("POST", "/api/v1/dev/clock", {{"now", "2026-05-04T22:00:00Z"}}).status, 200);
    int approved_after = 0;
    // Day strings are ISO dates, so text comparison orders them by date and counts only buys after
    // the halted month.
    for (const json& d : decisions(pro_email, pro_password))
        if (d["proposal"].value("side", "") == "buy" && d["day"] > "2026-04-02" && d["risk"].value("approved", false))
            ++approved_after;
    EXPECT_GT(approved_after, 0);
}

// The payment check, from stored settings alone: each case breaks one thing.
TEST(AdminDoctor, FindsEachMisconfiguration) {
    // One misconfiguration: its stored card and PayPal keys, the check id that must report it, and
    // the status that check must give.
    struct Case {
        const char* what;
        std::optional<admin::CardKeys> card;
        std::optional<admin::PaypalKeys> paypal;
        const char* check; // the id of the check that must report it
        const char* status;
    };
    const admin::CardKeys good_card{stripe_secret, webhook_secret,
                                    {{"pro", "price_1"}, {"max", "price_2"}, {"ultra", "price_3"}}};
    const admin::PaypalKeys good_paypal{paypal_client, paypal_secret, "sandbox",
                                        {{"pro", "P-1"}, {"max", "P-2"}, {"ultra", "P-3"}}};
    // Copies the good keys, applies one change and wraps the result, so each case breaks one thing
    // only.
    auto card = [&](auto change) {
        admin::CardKeys k = good_card;
        change(k);
        return std::optional(k);
    };
    auto paypal = [&](auto change) {
        admin::PaypalKeys k = good_paypal;
        change(k);
        return std::optional(k);
    };
    // Each case changes one field from the good keys, or leaves a provider unsaved, to trip one
    // check.
    const Case cases[] = {
        {"nothing saved", std::nullopt, std::nullopt, "providers", "fail"},
        {"a publishable key in place of the secret", card([](auto& k) { k.secret_key = "pk_test_51HxAbCdEfGhIjKlMnOp"; }),
         std::nullopt, "stripe_key", "fail"},
        {"a key too short to be one", card([](auto& k) { k.secret_key = "sk_test_1"; }), std::nullopt, "stripe_key",
         "fail"},
        {"a live key", card([](auto& k) { k.secret_key = "sk_live_51HxAbCdEfGhIjKlMnOp"; }), std::nullopt,
         "stripe_mode", "warn"},
        {"a webhook secret of another form", card([](auto& k) { k.webhook_secret = "sk_test_notawebhook"; }),
         std::nullopt, "stripe_webhook", "fail"},
        {"no Max price", card([](auto& k) { k.prices.erase("max"); }), std::nullopt, "stripe_price_max", "fail"},
        {"a product id in place of a price id", card([](auto& k) { k.prices["ultra"] = "prod_123"; }), std::nullopt,
         "stripe_price_ultra", "fail"},
        {"a PayPal secret with blanks' worth of junk", std::nullopt, paypal([](auto& k) { k.secret = "secret/with+slash"; }),
         "paypal_secret", "fail"},
        {"no PayPal Pro plan", std::nullopt, paypal([](auto& k) { k.plans.erase("pro"); }), "paypal_plan_pro", "fail"},
        {"a Stripe price id as the PayPal plan", std::nullopt, paypal([](auto& k) { k.plans["max"] = "price_2"; }),
         "paypal_plan_max", "fail"},
        {"live cards with sandbox PayPal", card([](auto& k) { k.secret_key = "sk_live_51HxAbCdEfGhIjKlMnOp"; }),
         good_paypal, "modes_differ", "warn"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh in-memory store, so no keys carry over between cases.
        store::Store store(":memory:");
        Clock clock(parse_iso_datetime(start_time));
        admin::Admin a(store, clock);
        if (c.card)
            a.set_card(*c.card);
        if (c.paypal)
            a.set_paypal(*c.paypal);
        const admin::DoctorReport report = a.doctor();
        const auto found = std::find_if(report.checks.begin(), report.checks.end(),
                                        [&](const admin::Check& k) { return k.id == c.check; });
        ASSERT_NE(found, report.checks.end()) << c.what << ": " << nlohmann::json(report).dump();
        EXPECT_EQ(found->status, c.status) << c.what << ": " << found->detail;
        // A warn status still leaves the report ready; only a fail makes it not ready.
        EXPECT_EQ(report.ready, std::string(c.status) != "fail") << c.what;
        // Only the broken thing fails.
        for (const admin::Check& k : report.checks) {
            // Every other check must pass or warn, so a case trips only its own check.
            if (k.id != c.check) {
                EXPECT_NE(k.status, "fail") << c.what << ": " << k.id << " " << k.detail;
            }
        }
    }

    // Both providers as they should be: ready.
    store::Store store(":memory:");
    Clock clock(parse_iso_datetime(start_time));
    admin::Admin a(store, clock);
    a.set_card(good_card);
    a.set_paypal(good_paypal);
    // Both good key sets together give a ready report.
    EXPECT_TRUE(a.doctor().ready) << nlohmann::json(a.doctor()).dump();
}

// Keys saved under one key file cannot be read once that file is gone, and the doctor reports it.
TEST(AdminDoctor, AKeyTheStoreCanNoLongerOpenIsReported) {
    TempFolder folder("selmora-admin-key");
    const std::string path = (folder.path / "service.sqlite3").string();
    Clock clock(parse_iso_datetime(start_time));
    {
        store::Store store(path);
        admin::Admin a(store, clock);
        // The card keys are saved without a webhook secret.
        a.set_card({stripe_secret, std::nullopt, {{"pro", "price_1"}, {"max", "price_2"}, {"ultra", "price_3"}}});
    }
    // The key file beside the database is replaced (a restore from another machine).
    std::filesystem::remove(path + ".key");
    // Reopening the same database with the key file gone.
    store::Store store(path);
    admin::Admin a(store, clock);
    const auto report = a.doctor();
    ASSERT_FALSE(report.checks.empty());
    // The card key check comes first and fails, saying the key cannot be read.
    EXPECT_EQ(report.checks[0].id, "stripe_key");
    EXPECT_EQ(report.checks[0].status, "fail");
    EXPECT_NE(report.checks[0].detail.find("cannot be read"), std::string::npos);
}

// Without keys the sandbox sells every plan; saved card keys limit it to the plans with prices and
// set its mode.
TEST_F(AdminService, StoredKeysDecideWhatTheSandboxProvidersSell) {
    const auto who = op();
    const auto buyer = bearer(sign_in(free_email, free_password)["access_token"]);
    // Without keys the development sandbox sells every plan.
    json status = call("GET", "/api/v1/billing/status", nullptr, buyer).body;
    // With no keys saved, every plan is offered.
    EXPECT_EQ(status["available"], json({{"pro", true}, {"max", true}, {"ultra", true}}));

    // A live key with only a Pro price: card sells Pro alone, in live mode.
    ASSERT_EQ(call("PUT", "/api/v1/admin/billing", {{"secret_key", "sk_live_51HxAbCdEfGhIjKlMnOp"}, {"price_pro", "price_9"}},
                   who)
                  .status,
              200);
    // The live key puts the card provider in live mode, and only the plan with a price is sold.
    status = call("GET", "/api/v1/billing/status", nullptr, buyer).body;
    EXPECT_EQ(status["mode"], "live");
    EXPECT_EQ(status["available"], json({{"pro", true}, {"max", false}, {"ultra", false}}));
    // A checkout for an unpriced plan is refused 400, while the priced plan goes through.
    const Answer max = call("POST", "/api/v1/billing/checkout", {{"plan", "max"}}, buyer);
    EXPECT_EQ(max.status, 400) << max.body.dump();
    EXPECT_EQ(call("POST", "/api/v1/billing/checkout", {{"plan", "pro"}}, buyer).status, 200);

    // A later save without price ids keeps those stored.
    ASSERT_EQ(call("PUT", "/api/v1/admin/billing", {{"secret_key", stripe_secret}, {"price_max", "   "}}, who).status, 200);
    const json card = call("GET", "/api/v1/admin/billing/status", nullptr, who).body;
    // A save without a price keeps the stored one, a blank price is not stored, and the new test
    // key sets the mode to test.
    EXPECT_EQ(card["price_pro"], "price_9");
    EXPECT_FALSE(card.contains("price_max")) << "a blank field is not a price";
    EXPECT_EQ(card["mode"], "test");

    // The development switch still turns a provider off, keys or not.
    ASSERT_EQ(call("POST", "/api/v1/dev/billing", {{"card", false}}).status, 200);
    // The development switch turns card payments off even with keys saved.
    EXPECT_EQ(call("GET", "/api/v1/billing/status", nullptr, buyer).body["configured"], false);
}

// A free account buys a plan through the sandbox page; the metrics then count plans, one stored
// payment and its revenue.
TEST_F(AdminService, MetricsCountThePlansAndTheStoredPayments) {
    const auto buyer = bearer(sign_in(free_email, free_password)["access_token"]);
    const Answer checkout = call("POST", "/api/v1/billing/checkout", {{"plan", "max"}}, buyer);
    ASSERT_EQ(checkout.status, 200);
    const std::string url = checkout.body["url"];
    // The payment page is opened at the URL's path from "/sandbox/" on.
    ASSERT_EQ(press_page(url.substr(url.find("/sandbox/")), "pay").status, 200);
    ASSERT_EQ(call("POST", "/api/v1/billing/confirm", {{"session_id", checkout.body["id"]}}, buyer).body["status"], "paid");

    const json m = call("GET", "/api/v1/admin/billing/metrics", nullptr, op()).body;
    EXPECT_EQ(m["users"], 5);
    EXPECT_EQ(m["subscribers"], json({{"free", 0}, {"pro", 3}, {"max", 1}, {"ultra", 1}}));
    // The monthly figure equals the one recorded payment's amount; the seeded plans add nothing to
    // it.
    EXPECT_EQ(m["mrr_usd"], 49) << "the seeded plans were never paid for";
    EXPECT_EQ(m["last_30_days"]["payments"], 1);
    ASSERT_EQ(m["revenue_by_month"].size(), 1u) << m.dump();
    // A single revenue entry: the month of the payment, the plan bought and its amount.
    EXPECT_EQ(m["revenue_by_month"][0], json({{"month", "2026-03"}, {"plan", "max"}, {"usd", 49.0}}));
}

// The setup checklist marks items done from the saved configuration.
TEST_F(AdminService, TheChecklistFollowsTheConfiguration) {
    const auto who = op();
    auto items = [&] {
        std::map<std::string, bool> out;
        const json list = call("GET", "/api/v1/admin/setup", nullptr, who).body;
        // The total must equal the number of items returned.
        EXPECT_EQ(list["total"], list["items"].size());
        for (const json& item : list["items"])
            out[item["id"]] = item["done"];
        return out;
    };
    auto before = items();
    EXPECT_FALSE(before["payments_card"]);
    EXPECT_FALSE(before["payments_check"]);
    EXPECT_FALSE(before["operator_mfa"]);
    EXPECT_FALSE(before["operator_allowlist"]);
    save_all_keys(who);
    ASSERT_EQ(call("PUT", "/api/v1/security/ip-allowlist", {{"entries", {"127.0.0.1"}}}, who).status, 200);
    auto after = items();
    EXPECT_TRUE(after["payments_card"]);
    EXPECT_TRUE(after["payments_paypal"]);
    EXPECT_TRUE(after["payments_check"]);
    EXPECT_TRUE(after["news_x"]);
    EXPECT_TRUE(after["operator_allowlist"]);
    // Operator MFA stays not done, since saving keys and a list does not turn it on.
    EXPECT_FALSE(after["operator_mfa"]);
}

} // namespace
} // namespace selmora::demo::testing
