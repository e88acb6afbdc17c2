// Risk limits: validation of impossible limits, the record per account, and which calls need step-up.
#include "risk/risk.hpp"
#include "service_fixture.hpp"

namespace selmora::demo::testing {
namespace {

// This is the baseline every limit case starts from, and it is accepted as is, so each case's
// change is the only cause of a refusal. The lower-case "aapl" lets the normalising test show that
// symbols are upper-cased.
json valid_limits() {
    return {{"max_order_value", 2500},
            {"max_daily_loss_pct", 2.5},
            {"max_exposure_pct", 60},
            {"max_open_positions", 8},
            {"max_strategy_allocation_pct", 20},
            {"window_start", "09:45"},
            {"window_end", "15:30"},
            {"approved_symbols", {"aapl", "MSFT"}},
            {"pdt_guard", false}};
}

// Each case changes members of the valid baseline and expects a refusal of kind invalid. Its
// detail must name exactly the listed fields in the listed order, so an extra, missing or
// reordered field fails the comparison.
TEST(RiskLimits, ImpossibleLimitsAreListedByField) {
    struct Case {
        const char* name;
        json change; // merged over valid limits; null removes the member
        // These are the expected loc[1] values of the detail entries, in report order.
        std::vector<std::string> fields;
    } cases[] = {
        {"negative order value", {{"max_order_value", -1}}, {"max_order_value"}},
        {"zero exposure", {{"max_exposure_pct", 0}}, {"max_exposure_pct"}},
        {"loss above 100 %", {{"max_daily_loss_pct", 150}}, {"max_daily_loss_pct"}},
        {"fractional positions", {{"max_open_positions", 2.5}}, {"max_open_positions"}},
        {"number sent as text", {{"max_order_value", "1000"}}, {"max_order_value"}},
        {"window ends before it starts",
         {{"window_start", "15:00"}, {"window_end", "10:00"}},
         {"window_end"}},
        {"window of no length", {{"window_start", "10:00"}, {"window_end", "10:00"}}, {"window_end"}},
        {"not a time", {{"window_start", "25:00"}, {"window_end", "9.30"}}, {"window_start", "window_end"}},
        {"missing limit", {{"max_open_positions", nullptr}}, {"max_open_positions"}},
        {"symbols not a list", {{"approved_symbols", "AAPL"}}, {"approved_symbols"}},
        {"a symbol that is not one", {{"approved_symbols", {"AAPL", "DROP TABLE"}}}, {"approved_symbols"}},
        {"order value beyond any bound", {{"max_order_value", 1e308}}, {"max_order_value"}},
        {"order value too small to mean anything", {{"max_order_value", 1e-320}}, {"max_order_value"}},
        {"exposure a hair above 0", {{"max_exposure_pct", 1e-300}}, {"max_exposure_pct"}},
        {"positions beyond the bound", {{"max_open_positions", 1e9}}, {"max_open_positions"}},
        {"several at once",
         {{"max_order_value", -5}, {"max_exposure_pct", -5}},
         {"max_order_value", "max_exposure_pct"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json body = valid_limits();
        // A null change erases the key, so the parser sees the member absent rather than set to
        // null.
        for (auto& [key, value] : c.change.items()) {
            if (value.is_null())
                body.erase(key);
            else
                body[key] = value;
        }
        auto result = risk::parse_limits(body);
        ASSERT_TRUE(std::holds_alternative<AreaError>(result));
        const AreaError& error = std::get<AreaError>(result);
        EXPECT_EQ(error.kind, ErrorKind::invalid);
        std::vector<std::string> fields;
        // Every entry needs a non-empty message, and loc[1] is read as the field name.
        for (const auto& item : error.detail) {
            EXPECT_FALSE(item["msg"].get<std::string>().empty());
            fields.push_back(item["loc"][1]);
        }
        EXPECT_EQ(fields, c.fields) << error.detail.dump();
    }
}

// Parsing also normalises. "aapl" comes back as "AAPL", "15:30:00" is cut to "15:30", and an empty
// symbol list becomes null.
TEST(RiskLimits, ValidLimitsAreNormalised) {
    json body = valid_limits();
    body["window_end"] = "15:30:00"; // time inputs may add seconds
    auto result = risk::parse_limits(body);
    ASSERT_TRUE(std::holds_alternative<risk::RiskSettings>(result));
    // The settings convert to json, so the checks read them by field name.
    const json saved = std::get<risk::RiskSettings>(result);
    EXPECT_EQ(saved["approved_symbols"], json({"AAPL", "MSFT"}));
    EXPECT_EQ(saved["window_end"], "15:30");
    EXPECT_EQ(saved["pdt_guard"], false);

    body["approved_symbols"] = json::array();
    EXPECT_TRUE(json(std::get<risk::RiskSettings>(risk::parse_limits(body)))["approved_symbols"].is_null())
        << "an empty list means any stock";
}

// Each test gets a freshly started service from ServiceTest, so kill-switch state and saved limits
// do not carry over between tests.
class RiskCalls : public ServiceTest {};

// Engaging the kill switch needs only the access token. Releasing it and saving limits both need
// the X-Step-Up grant, and the refused release must return exactly the step_up_required body.
TEST_F(RiskCalls, SavingAndReleasingNeedStepUpEngagingDoesNot) {
    const std::string access = sign_in(pro_email, pro_password)["access_token"];
    Answer loaded = call("GET", "/api/v1/risk", nullptr, bearer(access));
    ASSERT_EQ(loaded.status, 200);
    for (const char* field : {"max_order_value", "max_daily_loss_pct", "max_exposure_pct",
                              "max_open_positions", "max_strategy_allocation_pct", "window_start",
                              "window_end", "approved_symbols", "pdt_guard", "kill_switch"})
        EXPECT_TRUE(loaded.body.contains(field)) << field;

    Answer engaged = call("POST", "/api/v1/risk/kill-switch", nullptr, bearer(access));
    EXPECT_EQ(engaged.status, 200);
    EXPECT_EQ(engaged.body["kill_switch"], true);
    EXPECT_EQ(call("POST", "/api/v1/risk/kill-switch/release", nullptr, bearer(access)).body,
              json({{"detail", {{"error", "step_up_required"}}}}));

    const std::string grant = step_up(access, pro_password);
    // The same grant serves both the save and the release, within the fixture's 300-second step-up
    // lifetime.
    Answer saved = call("PUT", "/api/v1/risk", valid_limits(), bearer(access, grant));
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    EXPECT_EQ(saved.body["max_order_value"], 2500);
    EXPECT_EQ(saved.body["kill_switch"], true) << "saving limits leaves the switch alone";
    // A grant does not get an impossible body past validation: it still yields 422.
    EXPECT_EQ(call("PUT", "/api/v1/risk", {{"max_order_value", -1}}, bearer(access, grant)).status, 422);

    Answer released = call("POST", "/api/v1/risk/kill-switch/release", nullptr, bearer(access, grant));
    EXPECT_EQ(released.body["kill_switch"], false);

    // Each account has its own record.
    const std::string other = sign_in(free_email, free_password)["access_token"];
    // The free account still reads 5000, not the 2500 the pro account saved.
    EXPECT_EQ(call("GET", "/api/v1/risk", nullptr, bearer(other)).body["max_order_value"], 5000);
}

// Pins the order of checks on PUT /risk: no session gives 401 before body checks, a bad body gives
// 422 before step-up, and only a good body reaches the 403 step-up demand.
TEST_F(RiskCalls, AnImpossibleBodyIsRefusedBeforeStepUpIsAskedFor) {
    const std::string access = sign_in(pro_email, pro_password)["access_token"];
    json zero_positions = valid_limits();
    zero_positions["max_open_positions"] = 0;
    const json valid = valid_limits();
    struct Case {
        const char* name;
        const json* body; // null: a body that is not JSON
        std::string access;
        int status;
        std::string names; // the refusal's field, or its error code
    } cases[] = {
        {"no session comes first", &zero_positions, "", 401, ""},
        {"an impossible limit", &zero_positions, access, 422, "max_open_positions"},
        {"a body that is not JSON", nullptr, access, 422, "body"},
        {"good limits still need the password", &valid, access, 403, "step_up_required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Headers headers = c.access.empty() ? httplib::Headers{} : bearer(c.access);
        Answer answer;
        if (c.body) {
            answer = call("PUT", "/api/v1/risk", *c.body, headers);
        } else {
            // The raw client is used because call() always sends valid JSON.
            auto raw = client->Put("/api/v1/risk", headers, "{not json", "application/json");
            ASSERT_TRUE(raw);
            answer = Answer{raw->status, json::parse(raw->body), raw->headers};
        }
        EXPECT_EQ(answer.status, c.status) << answer.body.dump();
        const json& detail = answer.body["detail"];
        if (c.status == 422) {
            // For 422, the last part of the first entry's loc names the field; a body that is not
            // JSON is reported against "body".
            EXPECT_EQ(detail.at(0)["loc"].back(), c.names) << detail.dump();
        }
        if (c.status == 403) {
            EXPECT_EQ(detail["error"], c.names);
        }
    }
    // The seeded 10 differs from both the baseline 8 and the refused 0.
    EXPECT_EQ(call("GET", "/api/v1/risk", nullptr, bearer(access)).body["max_open_positions"], 10)
        << "nothing was saved";
}

} // namespace
} // namespace selmora::demo::testing
