// The bot's calls over real HTTP.
#include "service_fixture.hpp"

namespace selmora::demo::testing {
namespace {

// Uses ServiceTest as it is: a running service with a pro and a free account, reached through
// call().
class BotRoutes : public ServiceTest {};

// Each account has exactly one connection, the practice one, and it can trade with no real money;
// without a token the list is refused with 401.
TEST_F(BotRoutes, EveryAccountHasAPracticeConnectionItCanTradeOn) {
    for (const auto& [email, password] : {std::pair{pro_email, pro_password}, {free_email, free_password}}) {
        const Answer list =
            call("GET", "/api/v1/brokerages", nullptr, bearer(sign_in(email, password)["access_token"]));
        ASSERT_EQ(list.status, 200) << email;
        ASSERT_EQ(list.body.size(), 1u) << list.body.dump();
        const json& practice = list.body[0];
        EXPECT_EQ(practice["provider"], "paper");
        EXPECT_EQ(practice["status"], "active");
        EXPECT_EQ(practice["can_trade"], true);
        EXPECT_EQ(practice["real_money"], false);
        EXPECT_FALSE(practice["id"].is_null());
    }
    EXPECT_EQ(call("GET", "/api/v1/brokerages").status, 401);
}

// Covers the whole life of a strategy over HTTP: its kinds, checks on creation, the plan limit,
// isolation between accounts, pause, run-once and deletion.
TEST_F(BotRoutes, StrategiesAreCreatedListedPausedAndDeletedPerAccountWithinThePlan) {
    const auto pro = bearer(sign_in(pro_email, pro_password)["access_token"]);
    const auto free = bearer(sign_in(free_email, free_password)["access_token"]);

    const Answer kinds = call("GET", "/api/v1/strategies/kinds", nullptr, pro);
    ASSERT_EQ(kinds.status, 200);
    EXPECT_EQ(kinds.body["kinds"].size(), 7u);
    EXPECT_EQ(kinds.body["kinds"]["selmora_core"]["daily"], true);
    // value() returns an empty string when "warning" is missing, so this fails both when the field
    // is absent and when it is blank.
    EXPECT_FALSE(kinds.body.value("warning", "").empty());

    // This draft uses a lower-case symbol and "paper" as the connection, and both are normalized:
    // the symbols come back upper-cased and the connection as null.
    const json draft{{"name", "Core"},
                     {"kind", "selmora_core"},
                     {"symbols", {"aapl", "MSFT"}},
                     {"params", {{"risk_per_trade_pct", 1}, {"park_idle", 1}, {"market_filter", 0}}},
                     {"allocation_pct", 20},
                     {"connection_id", "paper"},
                     {"approval", "ask"}};
    const Answer created = call("POST", "/api/v1/strategies", draft, pro);
    ASSERT_EQ(created.status, 201) << created.body.dump();
    EXPECT_EQ(created.body["status"], "draft");
    EXPECT_EQ(created.body["symbols"], json({"AAPL", "MSFT"}));
    EXPECT_TRUE(created.body["connection_id"].is_null()) << "the practice account";
    // The id's JSON text is used directly in the paths below.
    const std::string id = created.body["id"].dump();

    struct Refused {
        const char* what;
        json changes;
        int status;
        std::string detail; // the error code, or the first item's field
    } refusals[] = {
        {"unknown kind", {{"kind", "martingale"}}, 422, "kind"},
        {"unknown symbol", {{"symbols", {"AAPL", "ZZZZ"}}}, 422, "symbols"},
        {"allocation above 100", {{"allocation_pct", 101}}, 422, "allocation_pct"},
        {"a connection that does not exist", {{"connection_id", 99}}, 409, "connection_unavailable"},
        {"a parameter out of its range", {{"params", {{"rsi_max", 6000}}}}, 422, "params"},
        {"custom parameters on a plan without them", {{"params", {{"rsi_max", 80}}}}, 403, "upgrade_required"},
    };
    // json::update replaces whole top-level keys, so "params" in a case replaces the draft's
    // params entirely.
    for (const Refused& c : refusals) {
        json body = draft;
        body.update(c.changes);
        const Answer a = call("POST", "/api/v1/strategies", body, pro);
        // An rsi_max of 6000 gives 422 while 80 gives 403 on the same pro plan, so a parameter's
        // range is checked before the plan's permission for custom parameters.
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body.dump();
        const json& detail = a.body["detail"];
        EXPECT_EQ(detail.is_array() ? detail[0]["loc"][1] : detail["error"], c.detail) << c.what;
    }

    // The free plan holds one strategy.
    ASSERT_EQ(call("POST", "/api/v1/strategies", draft, free).status, 201);
    const Answer second = call("POST", "/api/v1/strategies", draft, free);
    EXPECT_EQ(second.status, 403);
    EXPECT_EQ(second.body["detail"]["error"], "limit_reached");

    // Each account sees and changes only its own.
    const Answer listed = call("GET", "/api/v1/strategies", nullptr, pro);
    ASSERT_EQ(listed.body.size(), 1u);
    EXPECT_EQ(listed.body[0]["name"], "Core");
    // Another account's strategy answers 404 rather than 403, so its existence is not revealed.
    EXPECT_EQ(call("DELETE", "/api/v1/strategies/" + id, nullptr, free).status, 404);
    EXPECT_EQ(call("POST", "/api/v1/strategies/" + id + "/pause", nullptr, free).status, 404);
    const Answer paused = call("POST", "/api/v1/strategies/" + id + "/pause", nullptr, pro);
    EXPECT_EQ(paused.status, 200);
    EXPECT_EQ(paused.body["status"], "draft") << "a draft that never ran stays a draft";
    EXPECT_EQ(call("DELETE", "/api/v1/strategies/not-an-id", nullptr, pro).status, 404);

    // With no active strategy, run-once still answers 200 with an empty results array.
    const Answer ran = call("POST", "/api/v1/strategies/run-once", nullptr, pro);
    ASSERT_EQ(ran.status, 200);
    EXPECT_TRUE(ran.body["results"].is_array()) << "nothing active, nothing evaluated";

    EXPECT_EQ(call("DELETE", "/api/v1/strategies/" + id, nullptr, pro).status, 204);
    EXPECT_TRUE(call("GET", "/api/v1/strategies", nullptr, pro).body.empty());
}

// The unauthenticated dev call turns real money on and off, and /me reports paper_mode as its
// opposite.
TEST_F(BotRoutes, TheRealMoneySwitchFollowsTheDevelopmentCall) {
    const auto pro = bearer(sign_in(pro_email, pro_password)["access_token"]);
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, pro).body["paper_mode"], true) << "off at start";
    for (const bool on : {true, false}) {
        const Answer switched = call("POST", "/api/v1/dev/live-trading", json{{"enabled", on}});
        ASSERT_EQ(switched.status, 200) << switched.body.dump();
        EXPECT_EQ(switched.body, json({{"enabled", on}}));
        EXPECT_EQ(call("GET", "/api/v1/me", nullptr, pro).body["paper_mode"], !on);
    }
    // A non-boolean value is refused with 422, and the switch keeps its last setting, off, from
    // the loop.
    EXPECT_EQ(call("POST", "/api/v1/dev/live-trading", json{{"enabled", "yes"}}).status, 422);
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, pro).body["paper_mode"], true);
}

} // namespace
} // namespace selmora::demo::testing
