// Faults on demand (parsing and where they apply) and the command line's safety rules.
#include "config/options.hpp"
#include "faults/faults.hpp"
#include "service_fixture.hpp"

#include <map>

namespace selmora::demo::testing {
namespace {

using faults::FaultRule;
using Kind = FaultRule::Kind;

TEST(FaultList, ParsesEveryKindAndRefusesNonsense) {
    // A text and what parse_faults must give: a rule list or an AreaError. The expectations show
    // the rule fields as kind, status, probability and delay in ms; non-status kinds carry 500.
    // Blank text and spaces after commas are allowed, and probabilities 0 and 1 are accepted.
    // Refused: a probability outside 0 to 1, status 200 or 600, a delay without a positive number
    // after @, an unknown kind, a trailing comma or trailing junk.
    struct Case {
        const char* text;
        std::optional<std::vector<FaultRule>> rules; // nullopt: refused
    } cases[] = {
        {"", std::vector<FaultRule>{}},
        {"  ", std::vector<FaultRule>{}},
        {"500:0.1,nonjson:0.05,delay:0.05@3000,reset:0.02",
         std::vector<FaultRule>{{Kind::status, 500, 0.1, 0},
                                {Kind::nonjson, 500, 0.05, 0},
                                {Kind::delay, 500, 0.05, 3000},
                                {Kind::reset, 500, 0.02, 0}}},
        {"503:1, 429:0", std::vector<FaultRule>{{Kind::status, 503, 1, 0}, {Kind::status, 429, 0, 0}}},
        {"500", std::nullopt},
        {"500:1.5", std::nullopt},
        {"500:-0.1", std::nullopt},
        {"200:0.5", std::nullopt},
        {"600:0.5", std::nullopt},
        {"delay:0.5", std::nullopt},
        {"delay:0.5@0", std::nullopt},
        {"delay:0.5@abc", std::nullopt},
        {"explode:0.5", std::nullopt},
        {"500:0.1,", std::nullopt},
        {"500:0.1x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = faults::parse_faults(c.text);
        if (c.rules) {
            ASSERT_TRUE(std::holds_alternative<std::vector<FaultRule>>(parsed))
                << std::get<AreaError>(parsed).detail.dump();
            EXPECT_EQ(std::get<std::vector<FaultRule>>(parsed), *c.rules);
            // format_faults must write text that parses back to the same rules.
            EXPECT_EQ(std::get<std::vector<FaultRule>>(faults::parse_faults(faults::format_faults(*c.rules))),
                      *c.rules)
                << "the canonical text reads back the same";
        } else {
            ASSERT_TRUE(std::holds_alternative<AreaError>(parsed));
            // The refusal's detail is a string that begins with Fault " followed by the offending
            // piece.
            EXPECT_TRUE(std::get<AreaError>(parsed).detail.get<std::string>().starts_with("Fault \""))
                << "the refusal names the piece";
        }
    }
}

class Faults : public ServiceTest {};

TEST_F(Faults, ApplyOutsideAuthAndDevOnlyAndSwitchAtRunTime) {
    const std::string access = sign_in(pro_email, pro_password)["access_token"];
    // The dev call answers with the fault text now in force.
    ASSERT_EQ(call("POST", "/api/v1/dev/faults", {{"faults", "503:1"}}).body, json({{"faults", "503:1"}}));

    // At probability 1 every request that faults apply to gets 503, with the usual string detail.
    Answer me = call("GET", "/api/v1/me", nullptr, bearer(access));
    EXPECT_EQ(me.status, 503);
    EXPECT_TRUE(me.body["detail"].is_string());
    EXPECT_EQ(call("POST", "/api/v1/auth/refresh", {{"refresh_token", "rt_unknown"}}).status, 401)
        << "auth is exempt";
    EXPECT_EQ(call("GET", "/api/v1/dev/outbox").status, 200) << "dev calls are exempt";

    call("POST", "/api/v1/dev/faults", {{"faults", "nonjson:1"}});
    auto raw = client->Get("/api/v1/me", bearer(access));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->status, 502);
    // Parsed without exceptions, a non-JSON body yields a discarded value.
    EXPECT_TRUE(json::parse(raw->body, nullptr, false).is_discarded());

    call("POST", "/api/v1/dev/faults", {{"faults", "reset:1"}});
    // call() reports -1 when no response arrives.
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, bearer(access)).status, -1)
        << "the connection is dropped unanswered";

    Answer bad = call("POST", "/api/v1/dev/faults", {{"faults", "500:2"}});
    EXPECT_EQ(bad.status, 422);
    // An invalid fault text is refused like any invalid field, with `loc` pointing at body.faults.
    EXPECT_EQ(bad.body["detail"][0]["loc"], json({"body", "faults"}));

    // Empty text clears every rule.
    call("POST", "/api/v1/dev/faults", {{"faults", ""}});
    EXPECT_EQ(call("GET", "/api/v1/me", nullptr, bearer(access)).status, 200);
}

TEST(CommandLine, SeededDefaultsKeepTheServiceOnLoopback) {
    auto no_env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    // Expects parse_options to succeed, printing the error detail if it does not.
    auto parse = [](std::vector<std::string> args, const config::Environment& env) {
        auto parsed = config::parse_options(args, env);
        EXPECT_TRUE(std::holds_alternative<config::Options>(parsed))
            << std::get<AreaError>(parsed).detail.dump();
        return std::get<config::Options>(parsed);
    };
    EXPECT_TRUE(parse({}, no_env).default_credentials());
    EXPECT_TRUE(parse({"--pro-password", "changed-password-1"}, no_env).default_credentials())
        << "one changed password leaves the others at their defaults";

    // Sets three account passwords and the MFA secret, but not the mfa account's password.
    const std::map<std::string, std::string> env{
        {"SELMORA_DEMO_PRO_PASSWORD", "p-secret-value-1"},
        {"SELMORA_DEMO_FREE_PASSWORD", "f-secret-value-1"},
        {"SELMORA_DEMO_OPERATOR_PASSWORD", "o-secret-value-1"},
        {"SELMORA_DEMO_MFA_SECRET", "MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U"}};
    auto from_env = [&](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_TRUE(parse({}, from_env).default_credentials())
        << "the mfa account's password is still the default";
    // The --name=value form is accepted. Here the mfa password comes from the flag and the other
    // three from the environment.
    const config::Options changed = parse({"--mfa-password=m-secret-value-1"}, from_env);
    EXPECT_FALSE(changed.default_credentials());
    EXPECT_EQ(changed.account("pro").password, "p-secret-value-1");

    for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
        EXPECT_TRUE(config::is_loopback_host(host)) << host;
    for (const char* host : {"0.0.0.0", "192.168.1.2", "::", "example.com", "128.0.0.1"})
        EXPECT_FALSE(config::is_loopback_host(host)) << host;

    // Each is refused: a port above 65535, an unreadable time, a zero TTL, a flag with no value,
    // and an unknown flag.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--port", "70000"},
                                         {"--now", "soon"},
                                         {"--access-ttl", "0"},
                                         {"--seed"},
                                         {"--frobnicate"}})
        EXPECT_TRUE(std::holds_alternative<AreaError>(config::parse_options(bad, no_env))) << bad[0];
    // A file store's sealing key lives in the configuration folder, or where --key-file says.
    const auto home = [](const std::string& name) -> std::optional<std::string> {
        return name == "HOME" ? std::optional<std::string>("/home/u") : std::nullopt;
    };
    const auto xdg = [](const std::string& name) -> std::optional<std::string> {
        return name == "XDG_CONFIG_HOME" ? std::optional<std::string>("/cfg") : std::nullopt;
    };
    // With only HOME set, the key goes in HOME/.config/selmora-trading-bot/, named after the data
    // file plus ".key".
    EXPECT_EQ(parse({"--data", "/d/demo.sqlite3"}, home).key_file, "/home/u/.config/selmora-trading-bot/demo.sqlite3.key");
    EXPECT_EQ(parse({"--data", "/d/demo.sqlite3"}, xdg).key_file, "/cfg/selmora-trading-bot/demo.sqlite3.key");
    EXPECT_EQ(parse({"--data", "/d/x", "--key-file", "/k/x.key"}, xdg).key_file, "/k/x.key");
    // Without --data nothing is stored, so there is no key file.
    EXPECT_EQ(parse({}, xdg).key_file, "") << "nothing kept, no key file";
    EXPECT_TRUE(std::holds_alternative<AreaError>(config::parse_options({"--data", "/d/x"}, no_env)))
        << "no home to put the key in";
    // An offset time is converted to UTC: 10:30 at -05:00 is 15:30Z.
    EXPECT_EQ(parse({"--now", "2026-03-02T10:30:00-05:00"}, no_env).now,
              parse_iso_datetime("2026-03-02T15:30:00Z"));
}

} // namespace
} // namespace selmora::demo::testing
