/*
 * Starts a whole http::Service for each test on an OS-chosen loopback port, with three seeded
 * accounts, a pinned start clock, 1000 PBKDF2 iterations and short token lifetimes. SetUp builds
 * the config and lets a subclass adjust it through configure. It then binds, runs the server on
 * its own thread and waits until it reports running before creating the httplib client. TearDown
 * drops the client, stops the service and joins the thread. The helpers turn calls into Answer
 * values, build bearer and step-up headers, press sandbox page buttons with their form token, and
 * sign in or step up through the auth endpoints.
 */
#pragma once
// A whole service on an ephemeral loopback port, with a pinned clock and cheap password
// hashing, talked to over real HTTP.
#include "auth/totp.hpp"
#include "common/crypto.hpp"
#include "http/service.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace selmora::demo::testing {

using nlohmann::json;

// Of the three seeded accounts, only the mfa one carries a TOTP secret, so its sign-in and step-up
// need a code from code_now.
inline constexpr const char* pro_email = "pro@test.example";
inline constexpr const char* pro_password = "pro-password-123";
inline constexpr const char* free_email = "free@test.example";
inline constexpr const char* free_password = "free-password-123";
inline constexpr const char* mfa_email = "mfa@test.example";
inline constexpr const char* mfa_password = "mfa-password-123";
inline constexpr const char* mfa_secret = "JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI";
// SetUp parses this into config.now, and code_now reads the time back from the service's clock.
inline constexpr const char* start_time = "2026-03-02T15:30:00Z";

// A status of -1 means the request itself failed. body holds the parsed JSON, or the raw text as a
// JSON string when the reply is not JSON.
struct Answer {
    int status = 0;
    json body;
    httplib::Headers headers;
    // Returns the first header stored under that name, or an empty string when there is none.
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class ServiceTest : public ::testing::Test {
  public:
    // Runs after the defaults are set and before the service is built, so a subclass's values
    // override them.
    virtual void configure(http::ServiceConfig&) {}

    void SetUp() override {
        http::ServiceConfig config;
        config.now = parse_iso_datetime(start_time);
        config.accounts.pbkdf2_iterations = 1000;
        config.accounts.access_ttl = std::chrono::seconds(900);
        config.accounts.step_up_ttl = std::chrono::seconds(300);
        config.request_log = false;
        config.limits.workers = 8;
        config.seeded = {{pro_email, pro_password, auth::Plan::pro, false, ""},
                         {free_email, free_password, auth::Plan::free, false, ""},
                         {mfa_email, mfa_password, auth::Plan::pro, false, mfa_secret}};
        configure(config);
        service = std::make_unique<http::Service>(config);
        // Port 0 lets the OS pick a free port, and bind returns the one actually used; a
        // non-positive result ends SetUp through the assertion.
        port = service->bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        server_thread = std::thread([this] { service->run(); });
        // Waiting until run has started keeps the first request from racing the listener.
        while (!service->running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_read_timeout(10);
    }

    void TearDown() override {
        // The client is dropped first so its connection closes before the service stops.
        client.reset();
        service->stop();
        if (server_thread.joinable())
            server_thread.join();
    }

    Answer call(const std::string& method, const std::string& path, const json& body = nullptr,
                httplib::Headers headers = {}) {
        // A null body is sent as an empty string.
        const std::string text = body.is_null() ? std::string() : body.dump();
        // Development calls declare JSON whatever their method, as the page's request layer does.
        if (path.starts_with("/api/v1/dev/") && (method == "GET" || method == "DELETE"))
            headers.emplace("Content-Type", "application/json");
        // Starts as a failed result, so an unlisted method comes back as status -1.
        httplib::Result result{nullptr, httplib::Error::Unknown};
        if (method == "GET")
            result = client->Get(path, headers);
        else if (method == "POST")
            result = client->Post(path, headers, text, "application/json");
        else if (method == "PUT")
            result = client->Put(path, headers, text, "application/json");
        else if (method == "DELETE")
            result = client->Delete(path, headers);
        else if (method == "OPTIONS")
            result = client->Options(path, headers);
        if (!result)
            return Answer{-1, nullptr, {}};
        // Parsing with exceptions off marks non-JSON text as discarded instead of throwing.
        Answer answer{result->status, json::parse(result->body, nullptr, false), result->headers};
        if (answer.body.is_discarded())
            answer.body = result->body;
        return answer;
    }

    static httplib::Headers bearer(const std::string& token, const std::string& step_up = "") {
        httplib::Headers headers{{"Authorization", "Bearer " + token}};
        // The step-up header is added only when a grant is given, so bearer(token) alone sends
        // just Authorization.
        if (!step_up.empty())
            headers.emplace("X-Step-Up", step_up);
        return headers;
    }

    // The token a served sandbox page puts in its forms.
    std::string page_form_token(const std::string& page) {
        auto got = client->Get(page);
        const std::string marker = "name=\"form_token\" value=\"";
        // Returns an empty token when the page request failed or has no form_token field.
        const auto at = got ? got->body.find(marker) : std::string::npos;
        if (at == std::string::npos)
            return {};
        const auto start = at + marker.size();
        return got->body.substr(start, got->body.find('"', start) - start);
    }

    // Presses a button of a served sandbox page (path "/sandbox/…") as a browser does from that
    // page: with the page's form token and whatever `headers` say.
    Answer press_page(const std::string& page, const std::string& button, httplib::Headers headers = {}) {
        const std::string token = page_form_token(page);
        auto result = client->Post(page + "/" + button, headers, "form_token=" + token,
                                   "application/x-www-form-urlencoded");
        // The body is always kept as text wrapped in a JSON string, and no headers are returned.
        return Answer{result ? result->status : -1, result ? json(result->body) : json(), {}};
    }

    // Computes the TOTP code for the mfa secret at the service's clock, shifted by 30-second
    // steps; an offset of -1 gives the previous window's code.
    std::string code_now(std::int64_t offset_steps = 0) {
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(service->clock().now().time_since_epoch());
        return auth::totp_code(*crypto::base32_decode(mfa_secret), now.count() + offset_steps * 30);
    }

    // The whole Session document of a successful sign-in.
    json sign_in(const std::string& email, const std::string& password, const json& code = nullptr) {
        // Without a code the request sends totp_code as null. A non-200 answer is recorded as a
        // non-fatal failure and its body is still returned.
        Answer answer =
            call("POST", "/api/v1/auth/login",
                 {{"email", email}, {"password", password}, {"totp_code", code}, {"device_label", "test"}});
        EXPECT_EQ(answer.status, 200) << email << ": " << answer.body.dump();
        return answer.body;
    }

    std::string step_up(const std::string& access, const std::string& password, const json& code = nullptr) {
        Answer answer = call("POST", "/api/v1/auth/step-up", {{"password", password}, {"totp_code", code}},
                             bearer(access));
        EXPECT_EQ(answer.status, 200) << answer.body.dump();
        // Returns an empty string when the answer has no step_up_token.
        return answer.body.value("step_up_token", "");
    }

    std::unique_ptr<http::Service> service;
    std::unique_ptr<httplib::Client> client;
    std::thread server_thread;
    int port = 0;
};

} // namespace selmora::demo::testing
