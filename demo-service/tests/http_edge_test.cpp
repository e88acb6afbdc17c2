// The HTTP edge: error shapes, size limit, CORS and preflight, development-only calls.
#include "service_fixture.hpp"

namespace selmora::demo::testing {
namespace {

// Uses the default fixture configuration. The development calls stay on, which the clock test
// needs.
class HttpEdge : public ServiceTest {};

TEST_F(HttpEdge, EveryErrorIsADetailInOneOfThreeShapes) {
    const std::string access = sign_in(pro_email, pro_password)["access_token"];
    struct Case {
        const char* name;
        std::string method, path, body;
        httplib::Headers headers;
        int status;
        json detail; // exact text or object; a list is checked by its first item's type
    } cases[] = {
        {"unknown path", "GET", "/api/v1/nowhere", "", {}, 404, "Not Found"},
        {"unknown path outside the API", "GET", "/", "", {}, 404, "Not Found"},
        {"known path, wrong method", "DELETE", "/api/v1/me", "", bearer(access), 405, "Method Not Allowed"},
        {"no token", "GET", "/api/v1/me", "", {}, 401, nullptr},
        {"token of the wrong scheme",
         "GET",
         "/api/v1/me",
         "",
         {{"Authorization", "Basic " + access}},
         401,
         nullptr},
        {"malformed JSON", "POST", "/api/v1/auth/login", "{\"email\":", {}, 422, "json_invalid"},
        {"body not an object", "POST", "/api/v1/auth/login", "[1,2]", {}, 422, "model_attributes_type"},
        {"wrong field type",
         "POST",
         "/api/v1/auth/login",
         R"({"email": 5, "password": "x"})",
         {},
         422,
         "string_type"},
        {"missing field", "POST", "/api/v1/auth/refresh", "{}", {}, 422, "missing"},
        {"coded refusal",
         "POST",
         "/api/v1/risk/kill-switch/release",
         "",
         bearer(access),
         403,
         {{"error", "step_up_required"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result starts as an error so that it exists before the method is chosen. Any method
        // that is not GET, POST or PUT falls through to DELETE.
        httplib::Result result{nullptr, httplib::Error::Unknown};
        if (c.method == "GET")
            result = client->Get(c.path, c.headers);
        else if (c.method == "POST")
            result = client->Post(c.path, c.headers, c.body, "application/json");
        else if (c.method == "PUT")
            result = client->Put(c.path, c.headers, c.body, "application/json");
        else
            result = client->Delete(c.path, c.headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
        // Parsing without exceptions turns a non-JSON body into a discarded value. That value
        // fails the next check, which prints the raw body.
        const json body = json::parse(result->body, nullptr, false);
        // Every error body has exactly one key, detail, whatever the status.
        ASSERT_TRUE(body.is_object() && body.size() == 1 && body.contains("detail")) << result->body;
        const json& detail = body["detail"];
        // Validation errors are a list of objects with type, loc and msg. Only the first item's
        // type is compared with the case.
        if (c.status == 422) {
            ASSERT_TRUE(detail.is_array() && !detail.empty()) << result->body;
            EXPECT_EQ(detail[0]["type"], c.detail);
            EXPECT_TRUE(detail[0]["loc"].is_array() && detail[0]["msg"].is_string());
        } else if (c.detail.is_null()) {
            EXPECT_TRUE(detail.is_string());
        } else {
            EXPECT_EQ(detail, c.detail);
        }
    }
}

TEST_F(HttpEdge, BodiesOverOneMebibyteAreRefusedWith413) {
    // The body is exactly max_body_bytes long. One extra byte below moves the answer from 422 to
    // 413, so the limit is inclusive.
    const std::string at_limit(http::max_body_bytes, ' ');
    auto fits = client->Post("/api/v1/auth/refresh", at_limit, "application/json");
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->status, 422) << "1 MiB of blanks is read, then found not to be JSON";

    auto over = client->Post("/api/v1/auth/refresh", at_limit + " ", "application/json");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413);
    EXPECT_TRUE(json::parse(over->body, nullptr, false)["detail"].is_string()) << over->body;
}

// Admitted origins are the exact app origin and plain-http loopback hosts with or without a port.
// Hosts that only begin with an admitted name, https, a longer app host and the literal null are
// refused.
TEST_F(HttpEdge, CorsAdmitsTheAppAndLoopbackOriginsOnly) {
    struct Case {
        const char* origin;
        bool admitted;
    } cases[] = {
        {"app://localhost", true},
        {"http://127.0.0.1:5173", true},
        {"http://localhost:41234", true},
        {"http://localhost", true},
        {"http://127.0.0.1.evil.example", false},
        {"http://localhost.evil.example:80", false},
        {"https://127.0.0.1:5173", false},
        {"app://localhost.evil", false},
        {"null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        // The preflight asks for PUT with all four permitted headers. Header names are sent in
        // lower case and answered in canonical case.
        Answer preflight = call(
            "OPTIONS", "/api/v1/risk", nullptr,
            {{"Origin", c.origin},
             {"Access-Control-Request-Method", "PUT"},
             {"Access-Control-Request-Headers", "authorization,content-type,x-step-up,x-turnstile-token"}});
        // A simple GET to a public endpoint answers 200 for every origin. Only the Allow-Origin
        // header shows whether the origin is admitted.
        Answer simple = call("GET", "/api/v1/auth/google/config", nullptr, {{"Origin", c.origin}});
        EXPECT_EQ(simple.status, 200);
        if (c.admitted) {
            EXPECT_EQ(preflight.status, 204);
            EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), c.origin);
            EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"),
                      "Authorization, Content-Type, X-Step-Up, X-Turnstile-Token");
            // DELETE is listed although the preflight asked for PUT, so the allowed methods are a
            // fixed list rather than an echo of the request.
            EXPECT_NE(preflight.header("Access-Control-Allow-Methods").find("DELETE"), std::string::npos);
            EXPECT_EQ(simple.header("Access-Control-Allow-Origin"), c.origin);
        } else {
            EXPECT_EQ(preflight.status, 400);
            EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "");
            EXPECT_EQ(simple.header("Access-Control-Allow-Origin"), "");
        }
    }
    // Even an admitted origin gets 400 when it asks for a header outside the permitted four.
    Answer odd_header = call("OPTIONS", "/api/v1/me", nullptr,
                             {{"Origin", "app://localhost"},
                              {"Access-Control-Request-Method", "GET"},
                              {"Access-Control-Request-Headers", "x-something-else"}});
    EXPECT_EQ(odd_header.status, 400);
}

TEST_F(HttpEdge, ErrorsAnsweredByTheServerLibraryCarryCorsToo) {
    // This body is refused by the server library before any route runs. The admitted origin must
    // still be echoed on that answer.
    auto over = client->Post("/api/v1/auth/login", {{"Origin", "app://localhost"}},
                             std::string(http::max_body_bytes + 1, 'x'), "application/json");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413);
    EXPECT_EQ(over->get_header_value("Access-Control-Allow-Origin"), "app://localhost");
}

TEST_F(HttpEdge, DevelopmentClockPinsAndReleases) {
    // The offset in the given time is applied and the pin is reported in UTC. Text that does not
    // parse as a time gives 422. A null now releases the pin.
    Answer pinned = call("POST", "/api/v1/dev/clock", {{"now", "2027-01-04T10:00:00-05:00"}});
    ASSERT_EQ(pinned.status, 200);
    EXPECT_EQ(pinned.body, json({{"now", "2027-01-04T15:00:00Z"}, {"pinned", true}}));
    EXPECT_EQ(call("POST", "/api/v1/dev/clock", {{"now", "yesterday"}}).status, 422);
    Answer released = call("POST", "/api/v1/dev/clock", {{"now", nullptr}});
    EXPECT_EQ(released.body["pinned"], false);
}

TEST_F(HttpEdge, ASecondServiceCannotShareATakenPort) {
    http::ServiceConfig config;
    config.request_log = false;
    http::Service second(config);
    // The fixture's own service already holds the port, so bind reports -1 instead of throwing.
    // The request log is off to keep test output quiet.
    EXPECT_EQ(second.bind("127.0.0.1", port), -1);
}

class ProductionEdge : public ServiceTest {
    // With development off, the dev routes answer 404 as unknown paths, not as forbidden ones.
    void configure(http::ServiceConfig& config) override { config.development = false; }
};

TEST_F(ProductionEdge, DevelopmentCallsDoNotExist) {
    for (const char* path : {"/api/v1/dev/outbox?to=a@b.c", "/api/v1/dev/faults"})
        EXPECT_EQ(call("GET", path).status, 404) << path;
    // An empty JSON object is sent so that a 404 cannot be mistaken for a body validation error.
    for (const char* path : {"/api/v1/dev/faults", "/api/v1/dev/clock", "/api/v1/dev/ttl"})
        EXPECT_EQ(call("POST", path, json::object()).status, 404) << path;
}

} // namespace
} // namespace selmora::demo::testing
