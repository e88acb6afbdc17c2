// Account safety: sign-in limits, the IP allow-list, the security record, the Telegram link.
#include "security/security.hpp"
#include "service_fixture.hpp"

#include <set>

namespace selmora::demo::testing {
namespace {

using std::chrono::seconds;

// Adds a wrong-password sign-in helper to the service fixture.
class AccountSafety : public ServiceTest {
  public:
    Answer wrong_sign_in(const std::string& email) {
        // The password is fixed and not any seeded account's password, so each call counts as one
        // failure for that email.
        return call("POST", "/api/v1/auth/login", {{"email", email}, {"password", "not-the-password-1"}});
    }
};

// Traces the back-off: five failures shut the account for 30 seconds, a failure after that wait
// doubles it to 60, and later failures stop at a 15-minute cap.
TEST_F(AccountSafety, RepeatedWrongPasswordsShutTheAccountForABoundedWhile) {
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(wrong_sign_in(pro_email).status, 400) << "failure " << i + 1;
    // The fifth failure is still answered 400; the shut shows only on the next attempt.
    Answer fifth = wrong_sign_in(pro_email);
    EXPECT_EQ(fifth.status, 400);
    // Shut now, even for the right password, and the answer says for how long.
    Answer shut = call("POST", "/api/v1/auth/login", {{"email", pro_email}, {"password", pro_password}});
    EXPECT_EQ(shut.status, 429);
    EXPECT_EQ(shut.body["detail"], "Too many failed sign-in attempts. Try again in 30 seconds.");
    // Another account from the same address is not shut by this one's count.
    sign_in(free_email, free_password);

    // 31 seconds outlasts the 30-second wait, so the next wrong password is judged again rather
    // than refused with 429.
    service->clock().advance(seconds(31));
    EXPECT_EQ(wrong_sign_in(pro_email).status, 400);
    EXPECT_EQ(call("POST", "/api/v1/auth/login", {{"email", pro_email}, {"password", pro_password}}).body["detail"],
              "Too many failed sign-in attempts. Try again in 60 seconds.")
        << "each further failure doubles the wait";
    // However many more (each once the last wait is over), the wait never passes the cap.
    for (int i = 0; i < 10; ++i) {
        // Each step waits the full cap, so the previous wait has always ended; doubling from 60
        // seconds would pass 15 minutes after a few steps, so the cap is what the final message
        // shows.
        service->clock().advance(seconds(15 * 60));
        EXPECT_EQ(wrong_sign_in(pro_email).status, 400) << "failure after wait " << i + 1;
    }
    EXPECT_EQ(call("POST", "/api/v1/auth/login", {{"email", pro_email}, {"password", pro_password}}).body["detail"],
              "Too many failed sign-in attempts. Try again in 15 minutes.");
    // One second past the cap, the right password signs in again.
    service->clock().advance(seconds(15 * 60 + 1));
    sign_in(pro_email, pro_password);

    // The development switch clears the counts for browser specs.
    for (int i = 0; i < 5; ++i)
        wrong_sign_in(free_email);
    // The five failures on the free account shut it even for its right password.
    EXPECT_EQ(call("POST", "/api/v1/auth/login", {{"email", free_email}, {"password", free_password}}).status, 429);
    // The development reset answers 204 and clears the counts, so the free account signs in at
    // once.
    EXPECT_EQ(call("POST", "/api/v1/dev/sign-in-limits/reset").status, 204);
    sign_in(free_email, free_password);
}

// Twenty failures spread over different emails from one client address shut a correct sign-in for
// another account, so the address is counted apart from each account.
TEST_F(AccountSafety, OneAddressGuessingManyAccountsIsShutToo) {
    for (int i = 0; i < 20; ++i)
        wrong_sign_in("guess" + std::to_string(i) + "@test.example");
    EXPECT_EQ(call("POST", "/api/v1/auth/login", {{"email", pro_email}, {"password", pro_password}}).status, 429);
}

// Accepts plain IPv4 and IPv6 addresses and ranges; refuses out-of-range octets, short addresses,
// prefixes past 32 or 128, empty, negative or trailing-junk prefixes, host names, empty text,
// inner blanks, zone ids and wildcards.
TEST(AllowListEntries, AreAddressesOrRangesAndNothingElse) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"203.0.113.7", true},   {"203.0.113.0/24", true}, {"0.0.0.0/0", true},     {"2001:db8::1", true},
        {"2001:db8::/32", true}, {"::1", true},            {"::ffff:10.0.0.1", true}, {"10.0.0.1/32", true},
        {"203.0.113.256", false}, {"203.0.113", false},    {"10.0.0.0/33", false},  {"2001:db8::/129", false},
        {"10.0.0.0/", false},    {"10.0.0.0/-1", false},   {"10.0.0.0/8x", false},  {"example.com", false},
        {"", false},             {"1.2.3.4 5", false},     {"fe80::1%eth0", false}, {"*", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(security::parse_network(c.text).has_value(), c.valid) << c.text;

    // Ranges match by prefix bits, not by text: an address whose text merely begins with the same
    // digits is outside a /8.
    const auto range = *security::parse_network("10.0.0.0/8");
    EXPECT_TRUE(range.contains(*security::parse_address("10.200.1.2")));
    EXPECT_FALSE(range.contains(*security::parse_address("110.0.0.12")));
    // An IPv4-mapped IPv6 address is matched against an IPv4 range, while a plain IPv4 address is
    // never inside an IPv6 range.
    EXPECT_TRUE(range.contains(*security::parse_address("::ffff:10.0.0.1"))) << "IPv4 seen through IPv6";
    EXPECT_FALSE(security::parse_network("2001:db8::/32")->contains(*security::parse_address("10.0.0.1")));
    // A /33 splits at the top bit of the third group, so 7fff is inside and 8000 is outside.
    EXPECT_TRUE(security::parse_network("2001:db8::/33")->contains(*security::parse_address("2001:db8:7fff::1")));
    EXPECT_FALSE(security::parse_network("2001:db8::/33")->contains(*security::parse_address("2001:db8:8000::1")));
}

// Walks the allow-list call: step-up needed, bad entries named, nothing saved on error, the
// caller's own address guarded, and the list scoped to its owner.
TEST_F(AccountSafety, AllowListNeedsStepUpNamesBadEntriesAndRefusesToLockTheCallerOut) {
    const std::string access = sign_in(pro_email, pro_password)["access_token"];
    const std::string path = "/api/v1/security/ip-allowlist";
    // Without a step-up token the change is refused with a detail object, not a text.
    EXPECT_EQ(call("PUT", path, {{"entries", {"127.0.0.1"}}}, bearer(access)).body["detail"],
              json({{"error", "step_up_required"}}));
    EXPECT_EQ(call("DELETE", path, nullptr, bearer(access)).status, 403);
    const auto gate = bearer(access, step_up(access, pro_password));

    // The set comparison checks that each bad entry gets its own problem, in any order.
    Answer bad = call("PUT", path, {{"entries", {"127.0.0.1", "10.0.0.300", "junk"}}}, gate);
    ASSERT_EQ(bad.status, 422) << bad.body.dump();
    std::set<std::string> named;
    for (const auto& issue : bad.body["detail"])
        named.insert(issue["msg"].get<std::string>());
    EXPECT_EQ(named, (std::set<std::string>{"Not an IP address or range: 10.0.0.300",
                                            "Not an IP address or range: junk"}));
    // A refused list saves nothing, not even its valid entry.
    EXPECT_EQ(call("GET", path, nullptr, bearer(access)).body["entries"], json::array()) << "nothing saved";

    // A list that leaves out the caller's own address is refused unless the request says it knows.
    Answer lockout = call("PUT", path, {{"entries", {"10.0.0.0/8"}}}, gate);
    // A list that leaves out the caller gets 409, and the message names the caller's address.
    EXPECT_EQ(lockout.status, 409);
    EXPECT_NE(lockout.body["detail"].get<std::string>().find("127.0.0.1"), std::string::npos);

    Answer saved = call("PUT", path, {{"entries", {"127.0.0.0/8", "2001:db8::/32"}}}, gate);
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    Answer read = call("GET", path, nullptr, bearer(access));
    // The saved list comes back in the order given, with the caller's address echoed as your_ip.
    EXPECT_EQ(read.body["entries"], json({"127.0.0.0/8", "2001:db8::/32"}));
    EXPECT_EQ(read.body["your_ip"], "127.0.0.1");

    // With confirm_exclude_self the same list is saved, and the caller's next call is refused 403
    // with a text detail.
    Answer knowing = call("PUT", path, {{"entries", {"10.0.0.0/8"}}, {"confirm_exclude_self", true}}, gate);
    ASSERT_EQ(knowing.status, 200) << knowing.body.dump();
    Answer outside = call("GET", "/api/v1/me", nullptr, bearer(access));
    EXPECT_EQ(outside.status, 403);
    EXPECT_TRUE(outside.body["detail"].is_string());
    // Another account is not confined by this one's list.
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, bearer(sign_in(free_email, free_password)["access_token"])).status,
              200);
}

TEST_F(AccountSafety, AllowListEntriesAreParsedWhole) {
    const std::string access = sign_in(pro_email, pro_password)["access_token"];
    const auto gate = bearer(access, step_up(access, pro_password));
    // The explicit length of 21 keeps the bytes after the NUL, so the parser must read the whole
    // string rather than stop at the NUL.
    const std::string smuggled("127.0.0.1\0' OR 1=1 --", 21);
    EXPECT_FALSE(security::parse_network(smuggled).has_value());
    // The same holds for a valid range followed only by a NUL.
    EXPECT_FALSE(security::parse_network(std::string("10.0.0.0/8\0", 11)).has_value());
    Answer refused = call("PUT", "/api/v1/security/ip-allowlist", {{"entries", {"127.0.0.1", smuggled}}}, gate);
    ASSERT_EQ(refused.status, 422) << refused.body.dump();
    // Only the entry with the NUL is reported, and its message shows the text after the NUL; the
    // valid entry beside it is not saved either.
    EXPECT_EQ(refused.body["detail"].size(), 1u);
    EXPECT_NE(refused.body["detail"][0]["msg"].get<std::string>().find("OR 1=1"), std::string::npos)
        << "the entry is named";
    EXPECT_EQ(call("GET", "/api/v1/security/ip-allowlist", nullptr, bearer(access)).body["entries"], json::array());
}

TEST_F(AccountSafety, APasswordResetIsTheWayBackFromAnAllowListThatShutsTheOwnerOut) {
    const std::string access = sign_in(pro_email, pro_password)["access_token"];
    const auto gate = bearer(access, step_up(access, pro_password));
    const std::string path = "/api/v1/security/ip-allowlist";
    ASSERT_EQ(call("PUT", path, {{"entries", {"10.0.0.0/8"}}, {"confirm_exclude_self", true}}, gate).status, 200);
    // Once the owner's address is outside the list, even a stepped-up DELETE of the list is
    // refused.
    EXPECT_EQ(call("DELETE", path, nullptr, gate).status, 403) << "shut out, removing the list included";

    call("POST", "/api/v1/auth/password/forgot", {{"email", pro_email}});
    // The development outbox gives the reset mail, whose payload carries the token.
    const json mail = call("GET", std::string("/api/v1/dev/outbox?to=") + pro_email).body.at(0);
    EXPECT_NE(mail["text"].get<std::string>().find("IP allow-list"), std::string::npos) << "the e-mail says so";
    Answer reset = call("POST", "/api/v1/auth/password/reset",
                        {{"token", mail["payload"]["token"]}, {"new_password", "a-new-pro-password"}});
    ASSERT_EQ(reset.status, 200) << reset.body.dump();
    // The reset answer says that the allow-list went with it.
    EXPECT_NE(reset.body["detail"].get<std::string>().find("allow-list was removed"), std::string::npos);

    const std::string again = sign_in(pro_email, "a-new-pro-password")["access_token"];
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, bearer(again)).status, 200);
    EXPECT_EQ(call("GET", path, nullptr, bearer(again)).body["entries"], json::array());
}

// The security record lists real events newest first and rates each item from the account's state.
TEST_F(AccountSafety, PostureAndActivityFollowRealEvents) {
    wrong_sign_in(pro_email);
    const std::string access = sign_in(pro_email, pro_password)["access_token"];
    const auto gate = bearer(access, step_up(access, pro_password));
    ASSERT_EQ(call("PUT", "/api/v1/security/ip-allowlist", {{"entries", {"127.0.0.1"}}}, gate).status, 200);
    Answer posture = call("GET", "/api/v1/security/posture", nullptr, bearer(access));
    ASSERT_EQ(posture.status, 200);
    std::vector<std::string> actions;
    for (const auto& e : posture.body["recent"])
        actions.push_back(e["action"]);
    // One failed sign-in, then sign-in, step-up and the list change, read back newest first.
    EXPECT_EQ(actions, (std::vector<std::string>{"ip_allowlist.changed", "step_up", "sign_in", "sign_in.failed"}));
    EXPECT_EQ(posture.body["recent"][0]["ip"], "127.0.0.1");
    std::map<std::string, std::string> status;
    for (const auto& item : posture.body["items"])
        status[item["id"]] = item["status"];
    EXPECT_EQ(status["mfa"], "warn");
    EXPECT_EQ(status["ip_allowlist"], "ok");
    EXPECT_EQ(status["sign_ins"], "warn");
    // The score for this state (no MFA, a list saved, a failed sign-in) is asserted as 45.
    EXPECT_EQ(posture.body["score"], 45);
}

// A link code links one chat once and stops working after ten minutes; unlinking cuts off answers
// from the chat at once.
TEST_F(AccountSafety, TelegramCodeLinksOnceAndExpires) {
    const std::string access = sign_in(pro_email, pro_password)["access_token"];
    const std::string command = call("POST", "/api/v1/telegram/link", nullptr, bearer(access)).body["command"];
    ASSERT_TRUE(command.starts_with("/start ")) << command;

    // The development start call stands in for the bot receiving the command.
    Answer linked = call("POST", "/api/v1/dev/telegram/start", {{"text", command}, {"chat_id", 4242}, {"username", "trader"}});
    ASSERT_EQ(linked.status, 200) << linked.body.dump();
    // The same command from a second chat is refused, since the code is spent.
    Answer again = call("POST", "/api/v1/dev/telegram/start", {{"text", command}, {"chat_id", 777}});
    EXPECT_EQ(again.status, 400) << "a code works once";
    Answer status = call("GET", "/api/v1/telegram", nullptr, bearer(access));
    // The linked list shows the link id and username, but never the chat id.
    EXPECT_EQ(status.body["linked"], json::array({{{"id", linked.body["id"]}, {"username", "trader"}}}));

    const std::string late = call("POST", "/api/v1/telegram/link", nullptr, bearer(access)).body["command"];
    // Ten minutes and one second is past the code's lifetime.
    service->clock().advance(seconds(10 * 60 + 1));
    EXPECT_EQ(call("POST", "/api/v1/dev/telegram/start", {{"text", late}, {"chat_id", 777}}).status, 400)
        << "an expired code";

    // Answers come only from a linked chat; unlinking takes effect at once.
    EXPECT_EQ(call("POST", "/api/v1/dev/telegram/answer", {{"chat_id", 777}, {"request_id", 1}, {"approve", true}}).status,
              403);
    // The link id goes into the path as decimal text.
    const std::string id = std::to_string(linked.body["id"].get<int>());
    EXPECT_EQ(call("DELETE", "/api/v1/telegram/link/" + id, nullptr, bearer(access)).status, 204);
    EXPECT_EQ(call("GET", "/api/v1/telegram", nullptr, bearer(access)).body["linked"], json::array());
    // After unlinking, the once-linked chat is refused like a stranger.
    EXPECT_EQ(call("POST", "/api/v1/dev/telegram/answer", {{"chat_id", 4242}, {"request_id", 1}, {"approve", true}}).status,
              403);
}

} // namespace
} // namespace selmora::demo::testing
