// The one rule for names users give, and each area that takes a name keeping to it.
#include "common/names.hpp"
#include "service_fixture.hpp"

namespace selmora::demo::testing {
namespace {

// check_name trims blanks and zero-width characters from both ends and keeps interior ones. It
// refuses text that is empty after trimming, text with disallowed characters, undecodable text and
// text over 100 characters, each with its own type. A valid name always comes back with no problem
// text.
TEST(Names, OneRuleForEveryName) {
    struct Case {
        std::string text;
        const char* kept; // nullptr: refused
        const char* type = "";
    } cases[] = {
        {"  Core momentum  ", "Core momentum"},
        {"Über Ökonom 株", "Über Ökonom 株"},
        {"\u00a0\u200bTech\u3000", "Tech", ""}, // Unicode blanks and zero-width ends are trimmed
        {"a\u200db", "a\u200db"},               // a joiner inside an emoji sequence or script stays
        {std::string(100, 'x'), "x"},           // checked below: exactly the limit
        {"", nullptr, "string_too_short"},
        {"   ", nullptr, "string_too_short"},
        {"\u200b\u200c\u2060\ufeff", nullptr, "string_too_short"},
        {"\t \u00a0\u200b", nullptr, "string_too_short"},
        {std::string("a\0b", 3), nullptr, "string_pattern_mismatch"},
        {"a\x1b[31mred", nullptr, "string_pattern_mismatch"},
        {"bell\x07", nullptr, "string_pattern_mismatch"},
        {"line\nbreak", nullptr, "string_pattern_mismatch"},
        {"a\u0085b", nullptr, "string_pattern_mismatch"},
        {"invoice\u202egpj.exe", nullptr, "string_pattern_mismatch"},
        {"\u2066isolate\u2069", nullptr, "string_pattern_mismatch"},
        {"mark\u200f", nullptr, "string_pattern_mismatch"},
        {"\xff\xfe", nullptr, "string_unicode"},
        {std::string(101, 'x'), nullptr, "string_too_long"},
        {std::string(50, ' ') + std::string(100, 'x') + std::string(50, ' '), "x"},
    };
    // "x" marks the 100-character results, which are compared in full in the last branch. The case
    // of 50 blanks, 100 x and 50 blanks shows that the limit applies after trimming.
    for (const Case& c : cases) {
        const NameCheck checked = check_name(c.text, "Give it a name.");
        // The failure message dumps the text with invalid bytes replaced, so printing it never
        // throws.
        EXPECT_EQ(checked.ok(), c.kept != nullptr) << json(c.text).dump(-1, ' ', true, json::error_handler_t::replace);
        if (!checked.ok()) {
            EXPECT_EQ(checked.type, c.type) << checked.problem;
            EXPECT_FALSE(checked.problem.empty());
        } else if (std::string(c.kept) != "x") {
            EXPECT_EQ(checked.name, c.kept);
        } else {
            EXPECT_EQ(checked.name, std::string(100, 'x'));
        }
    }
    // For an empty name, the caller's message becomes the problem text.
    EXPECT_EQ(check_name("", "Give the watchlist a name.").problem, "Give the watchlist a name.");
}

class NameFields : public ServiceTest {};

// Each area that takes a name must refuse the same bad inputs with 422 located at body and the
// field, and must keep the trimmed form of a good name.
TEST_F(NameFields, EveryAreaThatTakesANameKeepsToTheRule) {
    const std::string access = sign_in(pro_email, pro_password)["access_token"];
    const auto signed_in = bearer(access);
    // The brokerage call also carries a step-up proof obtained with the password.
    const auto sure = bearer(access, step_up(access, pro_password));
    const json strategy{{"kind", "selmora_core"}, {"symbols", {"AAPL"}}, {"allocation_pct", 10}, {"approval", "ask"}};
    const json connection{{"provider", "alpaca_paper"},
                          {"credentials", {{"key_id", "PKEIMYUJMHP0P7Y9S1M3"}, {"secret", "sk-test-secret-value-1"}}}};
    struct Area {
        const char* path;
        const char* field;
        json body;
        httplib::Headers headers;
    } areas[] = {
        {"/api/v1/strategies", "name", strategy, signed_in},
        {"/api/v1/watchlists", "name", json{{"symbols", json::array()}}, signed_in},
        {"/api/v1/brokerages", "label", connection, sure},
        {"/api/v1/auth/login", "device_label", json{{"email", free_email}, {"password", free_password}}, {}},
    };
    // Six bad inputs per area: blanks only, zero-width only, an embedded NUL, an escape sequence,
    // a leading format character and 101 characters.
    for (const Area& area : areas)
        for (const std::string& bad : {std::string("   "), std::string("\u200b\u200b"), std::string("a\0b", 3),
                                       std::string("x\x1b[2J"), std::string("\u202etxt"), std::string(101, 'n')}) {
            json body = area.body;
            body[area.field] = bad;
            const Answer refused = call("POST", area.path, body, area.headers);
            EXPECT_EQ(refused.status, 422) << area.path << " took " << json(bad).dump(-1, ' ', true, json::error_handler_t::replace);
            // loc is checked only on a 422, so an unexpected success fails once rather than again
            // on a missing detail.
            if (refused.status == 422) {
                EXPECT_EQ(refused.body["detail"][0]["loc"], json({"body", area.field})) << area.path;
            }
        }

    // What is kept is the trimmed name.
    json body = strategy;
    body["name"] = "  Core  ";
    EXPECT_EQ(call("POST", "/api/v1/strategies", body, signed_in).body["name"], "Core");
    // A leading non-breaking space and a trailing space are trimmed away.
    EXPECT_EQ(call("POST", "/api/v1/watchlists", {{"name", "\u00a0Tech "}}, signed_in).body["name"], "Tech");
    body = connection;
    body["label"] = " Paper ";
    EXPECT_EQ(call("POST", "/api/v1/brokerages", body, sure).body["label"], "Paper");
}

} // namespace
} // namespace selmora::demo::testing
