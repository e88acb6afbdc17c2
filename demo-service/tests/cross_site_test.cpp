// Requests another website can make a browser send: the development calls and the sandbox
// pages' buttons act only for the service's own pages and tools.
#include "service_fixture.hpp"

namespace selmora::demo::testing {
namespace {

class CrossSite : public ServiceTest {
  public:
    // POST /api/v1/dev/ttl with exactly these headers (no Content-Type when `type` is empty).
    int set_ttl(const std::string& type, const std::string& origin) {
        httplib::Headers headers;
        if (!origin.empty())
            headers.emplace("Origin", origin);
        auto result = client->Post("/api/v1/dev/ttl", headers, R"({"step_up_ttl": 31536000})", type);
        return result ? result->status : -1;
    }
    static std::string sandbox_path(const json& answer) {
        const std::string url = answer["url"];
        return url.substr(url.find("/sandbox/"));
    }
};

TEST_F(CrossSite, DevelopmentCallsActOnlyOnJsonFromNoOriginOrTheServicesOwnPages) {
    struct Case {
        const char* type;
        const char* origin;
        int status;
    } cases[] = {
        {"text/plain", "https://evil.example", 403},      // what a cross-site form or fetch sends unasked
        {"text/plain", "", 403},                          // JSON must be declared, also without an origin
        {"application/x-www-form-urlencoded", "", 403},
        {"", "", 403},
        {"application/json", "https://evil.example", 403},
        {"application/json", "null", 403},                // a sandboxed frame or an opaque origin
        {"application/json", "http://127.0.0.1.evil.example", 403},
        {"application/json", "", 200},                    // test tools
        {"Application/JSON; charset=utf-8", "app://localhost", 200},
        {"application/json", "http://127.0.0.1:5173", 200},
        {"application/json", "http://localhost:4173", 200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set_ttl(c.type, c.origin), c.status) << c.type << " from " << c.origin;
        if (c.status == 200) // put it back for the next case
            ASSERT_EQ(call("POST", "/api/v1/dev/ttl", {{"step_up_ttl", 300}}).status, 200);
        else
            EXPECT_EQ(call("POST", "/api/v1/dev/ttl", json::object()).body["step_up_ttl"], 300)
                << "a refused call changed nothing";
    }

    // The check covers the whole prefix, reads included, and every call registered under it.
    for (const char* path : {"/api/v1/dev/outbox?to=x@test.example", "/api/v1/dev/faults"}) {
        EXPECT_EQ(client->Get(path)->status, 403) << path;
        EXPECT_EQ(client->Get(path, {{"Content-Type", "application/json"}})->status, 200) << path;
    }
    for (const char* path : {"/api/v1/dev/faults", "/api/v1/dev/clock", "/api/v1/dev/sign-in-limits/reset",
                             "/api/v1/dev/billing", "/api/v1/dev/telegram/answer", "/api/v1/dev/no-such-call"})
        EXPECT_EQ(client->Post(path, {{"Origin", "https://evil.example"}}, "{}", "text/plain")->status, 403) << path;
    EXPECT_EQ(call("GET", "/api/v1/dev/faults").body["faults"], "");
}

TEST_F(CrossSite, SandboxButtonsNeedTheirPagesTokenAndAPostFromThatPage) {
    const auto buyer = bearer(sign_in(free_email, free_password)["access_token"]);
    const Answer checkout = call("POST", "/api/v1/billing/checkout", {{"plan", "pro"}}, buyer);
    ASSERT_EQ(checkout.status, 200);
    const std::string page = sandbox_path(checkout.body);
    const std::string own = "http://127.0.0.1:" + std::to_string(port);
    const std::string token = page_form_token(page);
    ASSERT_FALSE(token.empty());

    auto post = [&](const std::string& form, httplib::Headers headers) {
        return client->Post(page + "/pay", headers, form, "application/x-www-form-urlencoded")->status;
    };
    EXPECT_EQ(post("form_token=" + token, {{"Origin", "https://evil.example"}}), 403);
    EXPECT_EQ(post("form_token=" + token, {{"Origin", "null"}}), 403);
    EXPECT_EQ(post("form_token=" + token, {{"Origin", own}, {"Sec-Fetch-Site", "cross-site"}}), 403);
    EXPECT_EQ(post("form_token=" + token, {{"Sec-Fetch-Site", "same-site"}}), 403);
    EXPECT_EQ(post("", {{"Origin", own}}), 403) << "no token";
    EXPECT_EQ(post("form_token=" + token + "x", {}), 403) << "another token";
    EXPECT_EQ(call("POST", "/api/v1/billing/confirm", {{"session_id", checkout.body["id"]}}, buyer).body["status"],
              "pending")
        << "nothing was paid";

    // A browser on the page itself: Origin null (no referrer) but Sec-Fetch-Site same-origin.
    EXPECT_EQ(post("form_token=" + token, {{"Origin", "null"}, {"Sec-Fetch-Site", "same-origin"}}), 200);
    EXPECT_EQ(call("POST", "/api/v1/billing/confirm", {{"session_id", checkout.body["id"]}}, buyer).body["status"],
              "paid");

    // The portal's cancel button follows the same rule.
    const Answer portal = call("POST", "/api/v1/billing/portal", nullptr, buyer);
    ASSERT_EQ(portal.status, 200);
    const std::string portal_page = sandbox_path(portal.body);
    EXPECT_EQ(press_page(portal_page, "cancel", {{"Origin", "https://evil.example"}}).status, 403);
    EXPECT_EQ(call("GET", "/api/v1/billing/status", nullptr, buyer).body["status"], "active");
    EXPECT_EQ(press_page(portal_page, "cancel", {{"Origin", own}}).status, 200);
    EXPECT_EQ(call("GET", "/api/v1/billing/status", nullptr, buyer).body["status"], "canceling");
}

} // namespace
} // namespace selmora::demo::testing
