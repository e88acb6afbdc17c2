// The research calls over real HTTP: each plan's limits as the account's `features` give them,
// refusals in the usual error shape, and too little history as an answer rather than a failure.
#include "service_fixture.hpp"

#include <map>

namespace selmora::demo::testing {
namespace {

// The max and ultra accounts are seeded by configure below, so all four plans named in the tests
// can sign in; the free and pro logins used by as() are not defined in this file.
constexpr const char* max_email = "max@test.example";
constexpr const char* max_password = "max-password-123";
constexpr const char* ultra_email = "ultra@test.example";
constexpr const char* ultra_password = "ultra-password-123";

class QuantRoutes : public ServiceTest {
  public:
    // Runs when the fixture builds the service configuration and appends one seeded account per
    // extra plan, each with its own e-mail, password and auth::Plan value.
    void configure(http::ServiceConfig& config) override {
        config.seeded.push_back({max_email, max_password, auth::Plan::max, false, ""});
        config.seeded.push_back({ultra_email, ultra_password, auth::Plan::ultra, false, ""});
    }

    // Signs in at most once per plan name and caches the resulting bearer headers, so later calls
    // reuse the same token. The returned reference stays valid because inserting into a std::map
    // never moves its existing elements. A plan name missing from the logins table makes logins.at
    // throw std::out_of_range.
    const httplib::Headers& as(const std::string& plan) {
        static const std::map<std::string, std::pair<const char*, const char*>> logins{
            {"free", {free_email, free_password}},
            {"pro", {pro_email, pro_password}},
            {"max", {max_email, max_password}},
            {"ultra", {ultra_email, ultra_password}}};
        // Cache hit: skip signing in and hand back the headers stored for this plan.
        auto it = headers.find(plan);
        if (it == headers.end()) {
            const auto& [email, password] = logins.at(plan);
            // Signs in, wraps the returned access_token as bearer headers and stores them;
            // emplace(...).first is the iterator to the new entry.
            it = headers.emplace(plan, bearer(sign_in(email, password)["access_token"])).first;
        }
        return it->second;
    }

    // "ok", "not ok" (200 with ok false), or "<status> <error code>" of a refusal.
    static std::string outcome(const Answer& a) {
        // A 200 with no "ok" key counts as "ok" because value() falls back to true. A 200 with ok
        // false is "not ok", which is how too little history is reported.
        if (a.status == 200)
            return a.body.value("ok", true) ? "ok" : "not ok";
        // For a refusal, a detail object such as {"error": "limit_reached"} with status 403 gives
        // "403 limit_reached". A detail that is text or a list yields just the status, for example
        // "422".
        const json& detail = a.body["detail"];
        return std::to_string(a.status) + (detail.is_object() ? " " + detail.value("error", "") : "");
    }

    // Cache keyed by plan name. GoogleTest creates a new fixture object for each test, so every
    // test signs in afresh.
    std::map<std::string, httplib::Headers> headers;
};

// Builds a valid one-symbol, one-year backtest request. json::update replaces whole top-level
// keys, so passing {{"params", ...}} swaps out the entire params object rather than merging into
// it.
json lab_body(json changes = json::object()) {
    json body{{"strategy", "selmora_core"}, {"symbols", {"AAPL"}},     {"range", "1y"},
              {"initial_capital", 100000},  {"cost_bps", 1},           {"slippage_bps", 5},
              {"risk_per_trade_pct", 1},    {"params", json::object()}};
    body.update(changes);
    return body;
}

// Takes the first n tickers in the order Market::instruments() lists them. The over-limit cases,
// such as 41 symbols, therefore need the instrument list to hold at least that many entries.
json symbols(std::size_t n) {
    json list = json::array();
    for (std::size_t i = 0; i < n; ++i)
        list.push_back(market::Market::instruments()[i].symbol);
    return list;
}

// The upgrade prompts of the views name Pro for automated mode and portfolio risk, Max for the
// advanced statistics, walk-forward, comparison, custom parameters and correlation, and Ultra for
// Monte Carlo; the plans must grant exactly that.
TEST_F(QuantRoutes, EachPlanGrantsWhatTheUpgradePromptsName) {
    // Maps each feature flag to the cheapest plan that should include it.
    const std::map<std::string, std::string> first_plan{
        {"automated_mode", "pro"}, {"portfolio_risk", "pro"},   {"advanced_stats", "max"},
        {"walk_forward", "max"},   {"strategy_compare", "max"}, {"custom_parameters", "max"},
        {"correlation", "max"},    {"monte_carlo", "ultra"}};
    // Lists the plans from cheapest to dearest, so a plan's index also ranks it.
    const std::vector<std::string> order{"free", "pro", "max", "ultra"};
    for (std::size_t p = 0; p < order.size(); ++p) {
        const Answer me = call("GET", "/api/v1/me", nullptr, as(order[p]));
        ASSERT_EQ(me.status, 200);
        EXPECT_EQ(me.body["plan"], order[p]);
        for (const auto& [feature, from] : first_plan) {
            // A plan includes a feature when its rank is at least the rank of the feature's first
            // plan. For example, pro (rank 1) with walk_forward (first plan max, rank 2) gives 1
            // >= 2, which is false, so the flag must be false.
            const bool included =
                p >= static_cast<std::size_t>(std::find(order.begin(), order.end(), from) - order.begin());
            EXPECT_EQ(me.body["features"][feature], included) << order[p] << " " << feature;
        }
    }
}

TEST_F(QuantRoutes, PlanLimitsAreRefusedPerPlanWhateverThePageSends) {
    struct Case {
        const char* plan;
        const char* what;
        const char* method;
        std::string path;
        json body;
        std::string expected;
    } cases[] = {
        {"free", "backtest, 1 symbol, 1 year", "POST", "/api/v1/quant/backtest", lab_body(), "ok"},
        {"free", "2 years", "POST", "/api/v1/quant/backtest", lab_body({{"range", "2y"}}),
         "403 upgrade_required"},
        {"free", "2 symbols", "POST", "/api/v1/quant/backtest", lab_body({{"symbols", symbols(2)}}),
         "403 limit_reached"},
        {"free", "custom parameters", "POST", "/api/v1/quant/backtest",
         lab_body({{"params", {{"rsi_max", 75}}}}), "403 upgrade_required"},
        {"free", "walk-forward", "POST", "/api/v1/quant/walk-forward", lab_body(), "403 upgrade_required"},

        {"pro", "5 symbols over 2 years", "POST", "/api/v1/quant/backtest",
         lab_body({{"symbols", symbols(5)}, {"range", "2y"}}), "ok"},
        {"pro", "6 symbols", "POST", "/api/v1/quant/backtest", lab_body({{"symbols", symbols(6)}}),
         "403 limit_reached"},
        {"pro", "5 years", "POST", "/api/v1/quant/backtest", lab_body({{"range", "5y_daily"}}),
         "403 upgrade_required"},
        {"pro", "custom parameters", "POST", "/api/v1/quant/backtest",
         lab_body({{"params", {{"rsi_max", 75}}}}), "403 upgrade_required"},
        {"pro", "walk-forward", "POST", "/api/v1/quant/walk-forward", lab_body(), "403 upgrade_required"},
        {"pro", "compare", "POST", "/api/v1/quant/compare",
         lab_body({{"strategies", {"trend_ema", "macd_trend"}}}), "403 upgrade_required"},
        {"pro", "correlation", "GET", "/api/v1/quant/correlation?symbols=AAPL%2CMSFT&range=1y", nullptr,
         "403 upgrade_required"},

        {"max", "custom parameters", "POST", "/api/v1/quant/backtest",
         lab_body({{"params", {{"rsi_max", 75}}}}), "ok"},
        {"max", "walk-forward", "POST", "/api/v1/quant/walk-forward", lab_body({{"range", "2y"}}), "ok"},
        {"max", "compare", "POST", "/api/v1/quant/compare",
         lab_body({{"strategies", {"trend_ema", "macd_trend"}}}), "ok"},
        {"max", "correlation", "GET", "/api/v1/quant/correlation?symbols=aapl%2C%20msft&range=5y_daily",
         nullptr, "ok"},
        {"max", "Monte Carlo", "POST", "/api/v1/quant/monte-carlo?paths=1000", lab_body(),
         "403 upgrade_required"},
        {"max", "10 years", "POST", "/api/v1/quant/backtest", lab_body({{"range", "10y"}}),
         "403 upgrade_required"},
        {"max", "16 symbols", "POST", "/api/v1/quant/backtest", lab_body({{"symbols", symbols(16)}}),
         "403 limit_reached"},

        {"ultra", "Monte Carlo", "POST", "/api/v1/quant/monte-carlo?paths=1000", lab_body(), "ok"},
        {"ultra", "10 years", "POST", "/api/v1/quant/backtest", lab_body({{"range", "10y"}}), "ok"},
        {"ultra", "41 symbols", "POST", "/api/v1/quant/backtest", lab_body({{"symbols", symbols(41)}}),
         "403 limit_reached"},
    };
    // Each case signs in as its plan through the cache. GET cases send a null body. The failure
    // message shows up to 300 characters of the response body.
    for (const Case& c : cases) {
        const Answer a = call(c.method, c.path, c.body, as(c.plan));
        EXPECT_EQ(outcome(a), c.expected) << c.plan << ": " << c.what << " " << a.body.dump().substr(0, 300);
    }

    // The advanced statistics follow the plan too.
    for (const auto& [plan, included] : {std::pair{"free", false}, {"pro", false}, {"max", true}}) {
        // The lower-case ticker in the path must come back as the upper-case "AAPL". The GARCH
        // block appears only when the plan grants advanced statistics.
        const Answer a = call("GET", "/api/v1/quant/analyze/aapl", nullptr, as(plan));
        ASSERT_EQ(a.status, 200) << plan;
        EXPECT_EQ(a.body["symbol"], "AAPL");
        EXPECT_EQ(a.body["advanced_included"], included) << plan;
        EXPECT_EQ(a.body.contains("garch"), included) << plan;
    }
}

// Sends raw bodies through the HTTP client instead of call(), so a case can carry JSON that does
// not parse. Each case checks the status, the detail text and, for 422 answers, the first item's
// loc path.
TEST_F(QuantRoutes, BadInputsAnswer4xxWithTheUsualShape) {
    struct Case {
        const char* what;
        const char* method;
        std::string path;
        std::string body; // sent as it is
        int status;
        json loc;          // of the first 422 item; null for a text detail
        std::string words; // in the detail's text or first msg
    } cases[] = {
        {"unknown ticker", "GET", "/api/v1/quant/analyze/ZZZZ", "", 404, nullptr, "Unknown symbol: ZZZZ."},
        {"unknown symbol",
         "POST",
         "/api/v1/quant/backtest",
         lab_body({{"symbols", {"AAPL", "ZZZZ"}}}).dump(),
         422,
         {"body", "symbols"},
         "Unknown symbol: ZZZZ."},
        {"unknown strategy",
         "POST",
         "/api/v1/quant/backtest",
         lab_body({{"strategy", "martingale"}}).dump(),
         422,
         {"body", "strategy"},
         "Unknown strategy: martingale"},
        {"parameter out of range",
         "POST",
         "/api/v1/quant/backtest",
         lab_body({{"params", {{"rsi_max", 99}}}}).dump(),
         422,
         {"body", "params"},
         "between 55 and 85"},
        {"capital of 0 (an emptied field)",
         "POST",
         "/api/v1/quant/backtest",
         lab_body({{"initial_capital", 0}}).dump(),
         422,
         {"body", "initial_capital"},
         "above 0"},
        {"negative capital",
         "POST",
         "/api/v1/quant/walk-forward",
         lab_body({{"initial_capital", -1}}).dump(),
         422,
         {"body", "initial_capital"},
         "above 0"},
        {"bad JSON", "POST", "/api/v1/quant/backtest", "{\"symbols\": [", 422, {"body"}, "not valid JSON"},
        {"too few paths",
         "POST",
         "/api/v1/quant/monte-carlo?paths=99",
         lab_body().dump(),
         422,
         {"query", "paths"},
         "between 100 and 10000"},
        {"too many paths",
         "POST",
         "/api/v1/quant/monte-carlo?paths=10001",
         lab_body().dump(),
         422,
         {"query", "paths"},
         "between 100 and 10000"},
        {"paths not a number",
         "POST",
         "/api/v1/quant/monte-carlo?paths=1e3",
         lab_body().dump(),
         422,
         {"query", "paths"},
         "between 100 and 10000"},
        {"one symbol to correlate",
         "GET",
         "/api/v1/quant/correlation?symbols=AAPL",
         "",
         422,
         {"query", "symbols"},
         "at least two"},
        {"compare with one strategy",
         "POST",
         "/api/v1/quant/compare",
         lab_body({{"strategies", {"trend_ema"}}}).dump(),
         422,
         {"body", "strategies"},
         "at least two"},
    };
    // Every case runs as ultra, the highest plan, so no plan limit can refuse a request before its
    // input is validated.
    const httplib::Headers& ultra = as("ultra");
    for (const Case& c : cases) {
        auto result = std::string(c.method) == "GET"
                          ? client->Get(c.path, ultra)
                          : client->Post(c.path, ultra, c.body, "application/json");
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body;
        // Parsing with exceptions turned off yields a discarded value for a non-JSON body. That
        // value then fails the is_object check below instead of throwing out of the test.
        const json body = json::parse(result->body, nullptr, false);
        ASSERT_TRUE(body.is_object() && body.contains("detail")) << c.what << ": " << result->body;
        const json& detail = body["detail"];
        // When loc is null the detail must be a plain string. Otherwise the words are looked for
        // in the first item's msg, and that item's loc is compared as well.
        const std::string text =
            c.loc.is_null() ? detail.get<std::string>() : detail[0]["msg"].get<std::string>();
        if (!c.loc.is_null()) {
            EXPECT_EQ(detail[0]["loc"], c.loc) << c.what;
        }
        EXPECT_NE(text.find(c.words), std::string::npos) << c.what << ": " << text;
    }

    // Every research call is for signed-in accounts only.
    EXPECT_EQ(call("GET", "/api/v1/quant/strategies").status, 401);
    // Sending no headers means no bearer token, so both a GET and a POST research call must answer
    // 401.
    EXPECT_EQ(call("POST", "/api/v1/quant/backtest", lab_body()).status, 401);
}

// Moves the service clock through the dev endpoint before anyone signs in, so every answer below
// is computed on only about two weeks of simulated history.
TEST_F(QuantRoutes, TooLittleHistoryIsAnAnswerWithANote) {
    // Two weeks after the simulated market opens.
    ASSERT_EQ(call("POST", "/api/v1/dev/clock", {{"now", "2000-01-14T22:00:00Z"}}).status, 200);
    const httplib::Headers& pro = as("pro");
    // Too little history must come back as 200 with ok false and a non-empty note, not as a 4xx
    // error. The analysis call is checked the same way.
    const Answer backtest = call("POST", "/api/v1/quant/backtest", lab_body(), pro);
    EXPECT_EQ(backtest.status, 200) << backtest.body.dump();
    EXPECT_EQ(backtest.body["ok"], false);
    EXPECT_FALSE(backtest.body.value("note", "").empty()) << backtest.body.dump();
    const Answer analysis = call("GET", "/api/v1/quant/analyze/MSFT", nullptr, pro);
    EXPECT_EQ(analysis.status, 200) << analysis.body.dump();
    EXPECT_EQ(analysis.body["ok"], false);
    EXPECT_FALSE(analysis.body.value("note", "").empty());
}

} // namespace
} // namespace selmora::demo::testing
