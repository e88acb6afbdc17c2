// Guessing a password or code: step-up is limited like sign-in, and a burst of attempts sent at
// once gets no more answers checked than the limit allows.
#include "service_fixture.hpp"

#include <atomic>
#include <barrier>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace selmora::demo::testing {
namespace {

using std::chrono::seconds;

// Tunes the service so that concurrent attempts really overlap, and adds helpers that send a burst
// of requests or a single step-up whose answer the test checks itself.
class Guessing : public ServiceTest {
  public:
    void configure(http::ServiceConfig& config) override {
        // Slow enough hashing and enough workers that a burst really is checked side by side.
        config.accounts.pbkdf2_iterations = 60'000;
        // 48 workers is more than the 40 requests each burst test sends, so every request can be
        // handled at the same time instead of waiting in a queue behind slow hashing.
        config.limits.workers = 48;
    }

    // Sends every request at once from its own connection; answers how many got each status.
    std::map<int, int> burst(const std::vector<std::function<httplib::Result(httplib::Client&)>>& sends) {
        // The barrier's count equals the number of threads. Each thread builds its own client
        // before it arrives, so all requests leave together and none of them blocks forever.
        std::barrier start(static_cast<std::ptrdiff_t>(sends.size()));
        std::mutex mutex;
        std::map<int, int> statuses;
        std::vector<std::thread> threads;
        for (const auto& send : sends)
            threads.emplace_back([&, send] {
                httplib::Client own("127.0.0.1", port);
                // A 60-second read timeout leaves time for requests that queue behind dozens of
                // slow password hashes.
                own.set_read_timeout(60);
                start.arrive_and_wait();
                auto result = send(own);
                std::lock_guard lock(mutex);
                // A request with no HTTP answer is counted under -1. The burst tests check that it
                // counts as neither a checked answer nor a limited one. The mutex guards the
                // shared map.
                ++statuses[result ? result->status : -1];
            });
        for (auto& t : threads)
            t.join();
        return statuses;
    }

    static std::function<httplib::Result(httplib::Client&)> login(const std::string& email, const std::string& password) {
        // The lambda captures by value, so the copies stored in a send list still work after the
        // caller's strings are gone.
        return [=](httplib::Client& c) {
            return c.Post("/api/v1/auth/login", json{{"email", email}, {"password", password}}.dump(),
                          "application/json");
        };
    }
    static std::function<httplib::Result(httplib::Client&)> step_up_with(const std::string& access,
                                                                         const std::string& password) {
        return [=](httplib::Client& c) {
            return c.Post("/api/v1/auth/step-up", bearer(access), json{{"password", password}}.dump(),
                          "application/json");
        };
    }
    Answer try_step_up(const std::string& access, const std::string& password, const json& code = nullptr) {
        // The code defaults to JSON null, so password-only step-ups still send a totp_code field.
        // The Answer is returned without checks, so tests can expect failures.
        return call("POST", "/api/v1/auth/step-up", {{"password", password}, {"totp_code", code}}, bearer(access));
    }
};

// Five wrong passwords shut step-up for 30 seconds. After that wait, one more wrong password is
// checked and shuts it again for twice as long.
TEST_F(Guessing, WrongStepUpsShutStepUpForADoublingWhileAndShowInThePosture) {
    const std::string access = sign_in(pro_email, pro_password)["access_token"];
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(try_step_up(access, "not-the-password-1").status, 400) << "wrong password " << i + 1;
    Answer shut = try_step_up(access, pro_password);
    EXPECT_EQ(shut.status, 429) << "the right password waits too";
    EXPECT_EQ(shut.body["detail"], "Too many wrong passwords or codes. Try again in 30 seconds.");

    service->clock().advance(seconds(31));
    // After 31 seconds the first wait is over. This wrong password is checked (400) and at once
    // brings the next shut, now 60 seconds long.
    EXPECT_EQ(try_step_up(access, "not-the-password-1").status, 400);
    EXPECT_EQ(try_step_up(access, pro_password).body["detail"],
              "Too many wrong passwords or codes. Try again in 60 seconds.");
    service->clock().advance(seconds(61));
    step_up(access, pro_password);

    // Failed step-ups are failed sign-ins as far as the owner is told.
    const Answer posture = call("GET", "/api/v1/security/posture", nullptr, bearer(access));
    std::map<std::string, std::string> titles;
    // Items are indexed by id, so the check does not depend on the order of the posture items.
    for (const auto& item : posture.body["items"])
        titles[item["id"]] = item["title"];
    EXPECT_EQ(titles["sign_ins"], "Failed sign-ins") << posture.body.dump();
}

TEST_F(Guessing, WrongAuthenticatorCodesAtStepUpAreLimitedToo) {
    const std::string access = sign_in(mfa_email, mfa_password, code_now())["access_token"];
    service->clock().advance(seconds(30)); // the sign-in spent this step's code
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(try_step_up(access, mfa_password, "000000").status, 400) << "wrong code " << i + 1;
    EXPECT_EQ(try_step_up(access, mfa_password, code_now()).status, 429);
}

// 39 wrong logins and one right one are sent together. At most 5 may reach a checked answer (400
// or 200), even the right one, and all others must be 429.
TEST_F(Guessing, ABurstOfWrongPasswordsGetsNoMoreCheckedAnswersThanTheLimit) {
    std::vector<std::function<httplib::Result(httplib::Client&)>> sends;
    for (int i = 0; i < 39; ++i)
        sends.push_back(login(pro_email, "not-the-password-1"));
    sends.push_back(login(pro_email, pro_password));
    auto statuses = burst(sends);
    EXPECT_LE(statuses[400] + statuses[200], 5) << "checked answers";
    // This equality also requires that no request failed without an answer (-1) or got any other
    // status.
    EXPECT_EQ(statuses[429], 40 - statuses[400] - statuses[200]);
}

// Each attempt names a different account, so no per-account limit is reached. Only the
// single-address limit of 20 checked answers holds the burst back.
TEST_F(Guessing, ABurstFromOneAddressAcrossAccountsIsHeldToTheAddressLimit) {
    std::vector<std::function<httplib::Result(httplib::Client&)>> sends;
    for (int i = 0; i < 40; ++i)
        sends.push_back(login("guess" + std::to_string(i) + "@test.example", "not-the-password-1"));
    auto statuses = burst(sends);
    EXPECT_LE(statuses[400], 20);
    EXPECT_EQ(statuses[429], 40 - statuses[400]);
}

TEST_F(Guessing, ABurstOfStepUpsIsHeldToTheLimit) {
    const std::string access = sign_in(pro_email, pro_password)["access_token"];
    // 40 copies of the same wrong step-up for one signed-in token.
    std::vector<std::function<httplib::Result(httplib::Client&)>> sends(40, step_up_with(access, "not-the-password-1"));
    auto statuses = burst(sends);
    EXPECT_LE(statuses[400], 5);
    EXPECT_EQ(statuses[429], 40 - statuses[400]);
}

} // namespace
} // namespace selmora::demo::testing
