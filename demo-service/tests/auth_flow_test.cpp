// Accounts and sessions over real HTTP: registration and e-mail links, sign-in outcomes,
// refresh rotation with reuse detection, step-up, devices.
#include "service_fixture.hpp"

namespace selmora::demo::testing {
namespace {

using std::chrono::seconds;

// AuthFlow adds nothing to ServiceTest, so every test below uses the fixture's helpers as they
// are: call, sign_in, step_up, bearer, code_now, the service clock, and the pro, free and mfa
// accounts with their passwords.
class AuthFlow : public ServiceTest {};

TEST_F(AuthFlow, RegisterThenVerifyThroughTheOutboxThenSignIn) {
    // The address is mixed case on purpose: the outbox query and the later /me check both use the
    // lowercase form, so the service stores addresses lowercased.
    const std::string email = "New.User@Test.Example";
    Answer registered =
        call("POST", "/api/v1/auth/register",
             {{"email", email}, {"password", "a-long-password"}, {"accepted_terms", "2026-11-15"}});
    ASSERT_EQ(registered.status, 201) << registered.body.dump();

    // The '@' is percent-encoded in the query string. Exactly one message is expected, so
    // registration sends the verification mail and nothing else.
    Answer outbox = call("GET", "/api/v1/dev/outbox?to=new.user%40test.example");
    ASSERT_EQ(outbox.status, 200);
    ASSERT_EQ(outbox.body.size(), 1u) << outbox.body.dump();
    EXPECT_EQ(outbox.body[0]["template"], "verify_email");
    // The verification token is reachable only through the development outbox, which lets the test
    // play the part of the mail recipient.
    const std::string token = outbox.body[0]["payload"]["token"];

    // An unverified account gets 403 with a string detail, kept apart from the 400 that wrong
    // credentials get.
    Answer early = call("POST", "/api/v1/auth/login", {{"email", email}, {"password", "a-long-password"}});
    EXPECT_EQ(early.status, 403) << "an unverified address must not sign in";
    EXPECT_TRUE(early.body["detail"].is_string());

    Answer verified = call("POST", "/api/v1/auth/verify-email", {{"token", token}});
    EXPECT_EQ(verified.status, 200);
    EXPECT_TRUE(verified.body["detail"].is_string());

    const json session = sign_in(email, "a-long-password");
    Answer me = call("GET", "/api/v1/me", nullptr, bearer(session["access_token"]));
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.body["email"], "new.user@test.example");
    EXPECT_EQ(me.body["plan"], "free");
    // Only the type of each flag and the presence of each feature key are checked, so plan limits
    // can change without breaking this test.
    for (const char* field : {"is_admin", "paper_mode", "google_only", "mfa_enabled", "live_brokers"})
        EXPECT_TRUE(me.body[field].is_boolean()) << field;
    for (const char* member :
         {"automated_mode", "max_strategies", "backtest_range", "max_backtest_symbols", "walk_forward",
          "strategy_compare", "monte_carlo", "correlation", "custom_parameters", "advanced_stats",
          "portfolio_risk", "max_watchlists", "max_broker_connections"})
        EXPECT_TRUE(me.body["features"].contains(member)) << member;

    // Registering a taken address answers like a new registration (nobody learns which addresses
    // have accounts); the owner is told, and the password stays the owner's.
    Answer again =
        call("POST", "/api/v1/auth/register",
             {{"email", email}, {"password", "another-long-password"}, {"accepted_terms", "2026-11-15"}});
    // Status and body must match the first registration exactly; any difference would show that
    // the address is already taken.
    EXPECT_EQ(again.status, registered.status);
    EXPECT_EQ(again.body, registered.body);
    Answer told = call("GET", "/api/v1/dev/outbox?to=new.user%40test.example");
    // The notice sits at index 0 ahead of the earlier verify_email, so the outbox lists the newest
    // message first.
    ASSERT_EQ(told.body.size(), 2u) << told.body.dump();
    EXPECT_EQ(told.body[0]["template"], "account_exists");
    // The second password was not stored: it fails with the usual 400, and the original one still
    // signs in below.
    EXPECT_EQ(call("POST", "/api/v1/auth/login", {{"email", email}, {"password", "another-long-password"}}).status,
              400);
    sign_in(email, "a-long-password");
}

// "11-chars-xx" is 11 characters and is rejected, while the 15-character "a-long-password" passes
// elsewhere, so the minimum length is between 12 and 15. accepted_terms is left out entirely.
TEST_F(AuthFlow, RegistrationListsEveryBadField) {
    Answer answer =
        call("POST", "/api/v1/auth/register", {{"email", "not-an-address"}, {"password", "11-chars-xx"}});
    ASSERT_EQ(answer.status, 422);
    std::set<std::string> fields;
    for (const auto& item : answer.body["detail"]) {
        EXPECT_TRUE(item["msg"].is_string() && !item["msg"].get<std::string>().empty());
        // The second element of loc names the field. The set collapses a field reported twice, and
        // the equality below requires all three fields and no others.
        fields.insert(item["loc"][1].get<std::string>());
    }
    EXPECT_EQ(fields, (std::set<std::string>{"email", "password", "accepted_terms"}));
}

TEST_F(AuthFlow, SignInOutcomes) {
    // A table-driven case: code, when set, builds the totp_code at request time, so it reflects
    // the fixture clock as the case runs.
    struct Case {
        const char* name;
        std::string email, password;
        std::function<json(AuthFlow&)> code;
        int status;
        json detail; // null: a Session is expected
    } cases[] = {
        {"right password", pro_email, pro_password, nullptr, 200, nullptr},
        {"address in other case", "PRO@Test.Example", pro_password, nullptr, 200, nullptr},
        {"wrong password", pro_email, "wrong-password-1", nullptr, 400, "Incorrect email or password."},
        {"unknown address", "nobody@test.example", pro_password, nullptr, 400,
         "Incorrect email or password."},
        {"authenticator, no code", mfa_email, mfa_password, nullptr, 403, {{"error", "mfa_required"}}},
        {"authenticator, wrong code",
         mfa_email,
         mfa_password,
         [](AuthFlow&) { return json("000000"); },
         403,
         {{"error", "mfa_required"}}},
        {"authenticator, code one step old", mfa_email, mfa_password,
         [](AuthFlow& t) { return json(t.code_now(-1)); }, 200, nullptr},
        {"authenticator, current code", mfa_email, mfa_password,
         [](AuthFlow& t) { return json(t.code_now()); }, 200, nullptr},
        {"authenticator, the same code again", mfa_email, mfa_password,
         [](AuthFlow& t) { return json(t.code_now()); }, 400,
         "That code was used already. Wait for the next code from your authenticator app."},
        {"authenticator, an older code after a newer one", mfa_email, mfa_password,
         [](AuthFlow& t) { return json(t.code_now(-1)); }, 400,
         "That code was used already. Wait for the next code from your authenticator app."},
        {"authenticator, code two steps old",
         mfa_email,
         mfa_password,
         [](AuthFlow& t) { return json(t.code_now(-2)); },
         403,
         {{"error", "mfa_required"}}},
        {"authenticator, right code but wrong password", mfa_email, "wrong-password-1",
         [](AuthFlow& t) { return json(t.code_now()); }, 400, "Incorrect email or password."},
    };
    // The cases run in table order against the same account, and the later ones depend on the
    // earlier ones. The one-step-old code succeeds first because one step of drift is allowed. The
    // current code then succeeds and becomes the last code used. After that, both the same code
    // and the older one get 400. A code two steps old is outside the drift and looks like no code
    // at all (403 mfa_required).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null totp_code stands for "no code sent". A null device_id leaves the server to assign
        // one, which is checked on success.
        json body{{"email", c.email},
                  {"password", c.password},
                  {"totp_code", c.code ? c.code(*this) : json()},
                  {"device_id", nullptr},
                  {"device_label", "Selmora desktop"}};
        Answer answer = call("POST", "/api/v1/auth/login", body);
        EXPECT_EQ(answer.status, c.status) << answer.body.dump();
        // Success is judged only by the three fields being strings. Failures compare the whole
        // detail, which may be a string or an object.
        if (c.detail.is_null()) {
            for (const char* field : {"access_token", "refresh_token", "device_id"})
                EXPECT_TRUE(answer.body[field].is_string()) << field;
        } else {
            EXPECT_EQ(answer.body["detail"], c.detail);
        }
    }
}

TEST_F(AuthFlow, RefreshRotatesAndASpentTokenEndsTheWholeFamily) {
    const json first = sign_in(pro_email, pro_password);
    // Each sign-in starts its own refresh family. The second one is the control that must survive
    // the reuse below.
    const json other = sign_in(pro_email, pro_password); // a second sign-in, its own family

    Answer rotated = call("POST", "/api/v1/auth/refresh", {{"refresh_token", first["refresh_token"]}});
    ASSERT_EQ(rotated.status, 200);
    // Rotation issues a new refresh token but keeps the device id of the session.
    EXPECT_NE(rotated.body["refresh_token"], first["refresh_token"]);
    EXPECT_EQ(rotated.body["device_id"], first["device_id"]);
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, bearer(rotated.body["access_token"])).status, 200);

    // The spent token comes back (stolen copy): 401, and the fresh pair dies with it.
    Answer reuse = call("POST", "/api/v1/auth/refresh", {{"refresh_token", first["refresh_token"]}});
    EXPECT_EQ(reuse.status, 401);
    EXPECT_TRUE(reuse.body["detail"].is_string());
    EXPECT_EQ(call("POST", "/api/v1/auth/refresh", {{"refresh_token", rotated.body["refresh_token"]}}).status,
              401);
    // The rotated access token is refused well before its lifetime ends, so access tokens are
    // checked against session state, not only their expiry.
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, bearer(rotated.body["access_token"])).status, 401);

    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, bearer(other["access_token"])).status, 200)
        << "another sign-in of the same user is not touched";
}

TEST_F(AuthFlow, AccessTokenExpiresWithTheClockAndRefreshRevives) {
    const json session = sign_in(pro_email, pro_password);
    // Valid at 899 seconds and refused at 901, so the access lifetime falls between those two
    // values.
    service->clock().advance(seconds(899));
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, bearer(session["access_token"])).status, 200);
    service->clock().advance(seconds(2));
    Answer expired = call("GET", "/api/v1/me", nullptr, bearer(session["access_token"]));
    EXPECT_EQ(expired.status, 401);
    // An expired token answers 401 with a Bearer challenge header.
    EXPECT_EQ(expired.header("WWW-Authenticate"), "Bearer");
    // The refresh token outlives the access token: it still rotates at 901 seconds.
    Answer refreshed = call("POST", "/api/v1/auth/refresh", {{"refresh_token", session["refresh_token"]}});
    ASSERT_EQ(refreshed.status, 200);
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, bearer(refreshed.body["access_token"])).status, 200);
}

TEST_F(AuthFlow, LogoutEndsTheSession) {
    const json session = sign_in(pro_email, pro_password);
    // Logout answers 204 and kills both halves of the session: the refresh token and the
    // still-unexpired access token.
    EXPECT_EQ(call("POST", "/api/v1/auth/logout", {{"refresh_token", session["refresh_token"]}}).status, 204);
    EXPECT_EQ(call("POST", "/api/v1/auth/refresh", {{"refresh_token", session["refresh_token"]}}).status,
              401);
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, bearer(session["access_token"])).status, 401);
}

TEST_F(AuthFlow, StepUpGateOpensWithThePasswordAndShutsOnExpiry) {
    const json session = sign_in(pro_email, pro_password);
    const std::string access = session["access_token"];
    // The current limits are read and written back unchanged, so the test exercises only the gate
    // without changing any settings.
    const json limits = call("GET", "/api/v1/risk", nullptr, bearer(access)).body;

    Answer shut = call("PUT", "/api/v1/risk", limits, bearer(access));
    EXPECT_EQ(shut.status, 403);
    EXPECT_EQ(shut.body, json({{"detail", {{"error", "step_up_required"}}}}));
    // The second argument of bearer carries the step-up token. An invented value is refused with
    // the same 403 as no value at all.
    EXPECT_EQ(call("PUT", "/api/v1/risk", limits, bearer(access, "su_forged")).status, 403);

    Answer refused = call("POST", "/api/v1/auth/step-up", {{"password", "wrong-password-1"}}, bearer(access));
    EXPECT_EQ(refused.status, 400) << "a wrong password must not look like a dead session (401)";
    EXPECT_EQ(refused.body["detail"], "Incorrect password.");

    Answer granted = call(
        "POST", "/api/v1/auth/step-up",
        {{"password", pro_password}, {"totp_code", nullptr}, {"google_credential", nullptr}}, bearer(access));
    ASSERT_EQ(granted.status, 200);
    // The 300 seconds match the step_up_ttl that /api/v1/dev/ttl reports.
    EXPECT_EQ(granted.body["expires_in"], 300);
    const std::string token = granted.body["step_up_token"];
    EXPECT_EQ(call("PUT", "/api/v1/risk", limits, bearer(access, token)).status, 200);

    // Another user's session cannot borrow the grant.
    const json other = sign_in(free_email, free_password);
    // The grant is tied to the account that earned it: presented alongside another user's access
    // token, it is refused.
    EXPECT_EQ(call("PUT", "/api/v1/risk", limits, bearer(other["access_token"], token)).status, 403);

    // 301 seconds is past the 300-second grant but short of the access lifetime. Refreshing first
    // shows that a new access token does not renew an expired grant.
    service->clock().advance(seconds(301));
    Answer fresh = call("POST", "/api/v1/auth/refresh", {{"refresh_token", session["refresh_token"]}});
    EXPECT_EQ(call("PUT", "/api/v1/risk", limits, bearer(fresh.body["access_token"], token)).status, 403);
}

TEST_F(AuthFlow, StepUpOfAnAuthenticatorAccountNeedsTheCode) {
    // The mfa account cannot sign in without a code, so code_now() is passed and is spent by this
    // sign-in.
    const std::string access = sign_in(mfa_email, mfa_password, code_now())["access_token"];
    // The password alone is refused with 400, not 403, for an account with an authenticator.
    Answer without = call("POST", "/api/v1/auth/step-up", {{"password", mfa_password}}, bearer(access));
    EXPECT_EQ(without.status, 400);
    // The sign-in spent this step's code; the next one (within the drift allowed) opens the gate.
    EXPECT_EQ(call("POST", "/api/v1/auth/step-up", {{"password", mfa_password}, {"totp_code", code_now()}},
                   bearer(access))
                  .status,
              400);
    // step_up returns the token string, and an empty string would mean refusal. The code one step
    // ahead is newer than the spent one, so it is accepted.
    EXPECT_FALSE(step_up(access, mfa_password, code_now(1)).empty());
}

TEST_F(AuthFlow, AuthenticatorEnrolmentNeedsStepUpAndTurnsOnWithAValidCode) {
    const std::string access = sign_in(free_email, free_password)["access_token"];
    // An access token alone must not choose the authenticator: whoever stole one could then
    // lock the owner out of password sign-in.
    for (const char* path : {"/api/v1/auth/mfa/enroll", "/api/v1/auth/mfa/confirm"}) {
        Answer refused = call("POST", path, {{"code", "123456"}}, bearer(access));
        EXPECT_EQ(refused.status, 403) << path;
        EXPECT_EQ(refused.body["detail"], json({{"error", "step_up_required"}})) << path;
    }
    // The free account has no authenticator yet, so its step-up needs only the password.
    const auto gate = bearer(access, step_up(access, free_password));
    // Confirm before enrol gets 400 because there is no pending secret to check the code against.
    EXPECT_EQ(call("POST", "/api/v1/auth/mfa/confirm", {{"code", "123456"}}, gate).status, 400)
        << "confirm before enrol";
    Answer enrolled = call("POST", "/api/v1/auth/mfa/enroll", nullptr, gate);
    ASSERT_EQ(enrolled.status, 200);
    // The decode result is tested before use, and the secret must be exactly 20 bytes.
    const auto secret = crypto::base32_decode(enrolled.body["secret"].get<std::string>());
    ASSERT_TRUE(secret && secret->size() == 20);
    // The time comes from the fixture clock, not the wall clock, so the test and the service
    // compute codes for the same step.
    const auto now = std::chrono::duration_cast<seconds>(service->clock().now().time_since_epoch()).count();

    // A five-digit code fails format validation (422) before any check against the secret.
    EXPECT_EQ(call("POST", "/api/v1/auth/mfa/confirm", {{"code", "12345"}}, gate).status, 422);
    std::string wrong = "000000";
    // The last digit is bumped until the code fails verification at now. Example: if "000000"
    // happened to be valid, "000001" is tried next. This yields a well-formed code that is certain
    // to be wrong.
    while (auth::totp_verify(*secret, wrong, now))
        wrong[5]++;
    // A well-formed wrong code is also 422 here, unlike confirm before enrol, which is 400.
    EXPECT_EQ(call("POST", "/api/v1/auth/mfa/confirm", {{"code", wrong}}, gate).status, 422);
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, bearer(access)).body["mfa_enabled"], false)
        << "a wrong code changes nothing";
    // The code is for the step after now, inside the allowed drift. Using it also makes it the
    // last code spent.
    const std::string code = auth::totp_code(*secret, now + 30);
    Answer on = call("POST", "/api/v1/auth/mfa/confirm", {{"code", code}}, gate);
    EXPECT_EQ(on.status, 200) << on.body.dump();
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, bearer(access)).body["mfa_enabled"], true);
    Answer login = call("POST", "/api/v1/auth/login", {{"email", free_email}, {"password", free_password}});
    EXPECT_EQ(login.body["detail"], json({{"error", "mfa_required"}}));
    // Logging in with the code that turned the authenticator on is refused as a replay (400).
    EXPECT_EQ(call("POST", "/api/v1/auth/login",
                   {{"email", free_email}, {"password", free_password}, {"totp_code", code}})
                  .status,
              400)
        << "the code that turned it on is spent";
}

TEST_F(AuthFlow, ForgotNeverRevealsTheAddressAndResetEndsOldSessions) {
    const json old_session = sign_in(pro_email, pro_password);
    Answer known = call("POST", "/api/v1/auth/password/forgot", {{"email", pro_email}});
    Answer unknown = call("POST", "/api/v1/auth/password/forgot", {{"email", "nobody@test.example"}});
    // Known and unknown addresses get identical answers, and the unknown one gets no mail, so this
    // endpoint never reveals whether an account exists.
    EXPECT_EQ(known.status, unknown.status);
    EXPECT_EQ(known.body, unknown.body);
    EXPECT_TRUE(call("GET", "/api/v1/dev/outbox?to=nobody@test.example").body.empty());

    Answer outbox = call("GET", std::string("/api/v1/dev/outbox?to=") + pro_email);
    ASSERT_FALSE(outbox.body.empty());
    // Index 0 is the newest message, as shown by the registration test.
    EXPECT_EQ(outbox.body[0]["template"], "reset_password");
    const std::string token = outbox.body[0]["payload"]["token"];

    // A too-short password is rejected before the token is consumed: the same token succeeds on
    // the next call.
    EXPECT_EQ(
        call("POST", "/api/v1/auth/password/reset", {{"token", token}, {"new_password", "short"}}).status,
        422);
    EXPECT_EQ(call("POST", "/api/v1/auth/password/reset",
                   {{"token", token}, {"new_password", "a-new-long-password"}})
                  .status,
              200);
    EXPECT_EQ(call("POST", "/api/v1/auth/password/reset",
                   {{"token", token}, {"new_password", "yet-another-password"}})
                  .status,
              400)
        << "a reset link works once";
    // The reset revoked the session signed in before it, and the old password no longer works.
    EXPECT_EQ(call("POST", "/api/v1/auth/refresh", {{"refresh_token", old_session["refresh_token"]}}).status,
              401);
    EXPECT_EQ(call("POST", "/api/v1/auth/login", {{"email", pro_email}, {"password", pro_password}}).status,
              400);
    sign_in(pro_email, "a-new-long-password");
}

TEST_F(AuthFlow, DeviceIdIsKeptAndSigningADeviceOutEndsItsSession) {
    const json first = sign_in(pro_email, pro_password);
    const std::string device = first["device_id"];
    // Sending a known device_id keeps that device and relabels it "laptop".
    Answer again = call("POST", "/api/v1/auth/login",
                        {{"email", pro_email},
                         {"password", pro_password},
                         {"device_id", device},
                         {"device_label", "laptop"}});
    EXPECT_EQ(again.body["device_id"], device);
    // A sign-in without a device_id is registered as a new device.
    const json phone = sign_in(pro_email, pro_password);
    ASSERT_NE(phone["device_id"], device);

    Answer list = call("GET", "/api/v1/devices", nullptr, bearer(again.body["access_token"]));
    // Two devices, not three: the repeated sign-in reused its device. The test expects the calling
    // device at index 0, marked current.
    ASSERT_EQ(list.body.size(), 2u) << list.body.dump();
    EXPECT_EQ(list.body[0]["id"], device);
    EXPECT_EQ(list.body[0]["current"], true);
    EXPECT_EQ(list.body[0]["label"], "laptop");
    EXPECT_EQ(list.body[1]["current"], false);

    const std::string laptop = again.body["access_token"];
    const std::string path = "/api/v1/devices/" + phone["device_id"].get<std::string>();
    // Signing a device out needs a step-up grant, like the risk settings.
    EXPECT_EQ(call("DELETE", path, nullptr, bearer(laptop)).body["detail"], json({{"error", "step_up_required"}}));
    const auto gate = bearer(laptop, step_up(laptop, pro_password));
    EXPECT_EQ(call("DELETE", path, nullptr, gate).status, 204);
    // Removing the device ends its session: its access token is refused at once and its refresh
    // token is dead.
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, bearer(phone["access_token"])).status, 401);
    EXPECT_EQ(call("POST", "/api/v1/auth/refresh", {{"refresh_token", phone["refresh_token"]}}).status, 401)
        << "a device signed out cannot refresh";
    // An unknown device id is 404 even with a valid grant.
    EXPECT_EQ(call("DELETE", "/api/v1/devices/dev_unknown_device", nullptr, gate).status, 404);
}

TEST_F(AuthFlow, DevelopmentTokenLifetimeAppliesToNewSessions) {
    Answer set = call("POST", "/api/v1/dev/ttl", {{"access_ttl", 5}});
    ASSERT_EQ(set.status, 200);
    // Only access_ttl changes. The answer reports both lifetimes, and step_up_ttl stays at 300.
    EXPECT_EQ(set.body, json({{"access_ttl", 5}, {"step_up_ttl", 300}}));
    const json session = sign_in(pro_email, pro_password);
    // The new lifetime shows in expires_in, and the token is refused 6 seconds later.
    EXPECT_EQ(session["expires_in"], 5);
    service->clock().advance(seconds(6));
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, bearer(session["access_token"])).status, 401);
    // A zero lifetime is rejected by validation.
    EXPECT_EQ(call("POST", "/api/v1/dev/ttl", {{"access_ttl", 0}}).status, 422);
}

} // namespace
} // namespace selmora::demo::testing
