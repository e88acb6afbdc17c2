/*
 * Checks ContentSecurityPolicy::apply, which replaces nonce placeholders in a document with fresh
 * numeric nonces and returns the document along with a header listing those nonces and the given
 * hashes. It also checks sha256_source and the connect-src list that make_application_description
 * derives from a service address. nonces_in reads a header back so tests can compare the nonces it
 * grants with those written into the document.
 */
#include "content/content_security_policy.hpp"

#include "app_description.hpp"
#include "content/hash_source.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace selmora::content {
namespace {

using Directives = std::vector<PolicyDirective>;

// The nonces a header grants in one directive, in order.
std::vector<std::string> nonces_in(const std::string& header, const std::string& directive) {
    // Searching for the name plus a space keeps "style-src" from matching inside another name; the
    // slice runs to the next ';' or the end of the header.
    auto start = header.find(directive + " ");
    auto end = header.find(';', start);
    std::string text = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::vector<std::string> found;
    // Only decimal nonces are recognised, matching the form apply writes.
    std::regex nonce("'nonce-([0-9]+)'");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), nonce); it != std::sregex_iterator();
         ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

// style-src already carries 'unsafe-inline', so the tests show that nonces and hashes are appended
// after existing sources.
const ContentSecurityPolicy policy(Directives{
    {"default-src", {"'self'"}}, {"script-src", {"'self'"}}, {"style-src", {"'self'", "'unsafe-inline'"}}});

// Two style placeholders receive two different nonces, listed in style-src in document order, and
// the document receives the bare nonce values in the same positions.
TEST(ContentSecurityPolicy, GivesEveryPlaceholderItsOwnNonceMatchingTheHeader) {
    auto applied = policy.apply("<style nonce=\"__CONTENT_STYLE_NONCE__\"></style>"
                                "<script nonce=\"__CONTENT_SCRIPT_NONCE__\"></script>"
                                "<style nonce=\"__CONTENT_STYLE_NONCE__\"></style>",
                                {}, {});
    auto style = nonces_in(applied.header, "style-src");
    auto script = nonces_in(applied.header, "script-src");
    ASSERT_EQ(style.size(), 2u);
    ASSERT_EQ(script.size(), 1u);
    EXPECT_NE(style[0], style[1]);
    EXPECT_EQ(applied.document, "<style nonce=\"" + style[0] + "\"></style><script nonce=\"" + script[0] +
                                    "\"></script><style nonce=\"" + style[1] + "\"></style>");
    EXPECT_EQ(applied.header.find("__CONTENT_"), std::string::npos);
}

// Fifty calls must produce fifty distinct nonces, so the values cannot be fixed or reused between
// answers.
TEST(ContentSecurityPolicy, EachAnswerGetsFreshNonces) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto nonces =
            nonces_in(policy.apply("<style nonce=\"__CONTENT_STYLE_NONCE__\">", {}, {}).header, "style-src");
        ASSERT_EQ(nonces.size(), 1u);
        EXPECT_TRUE(seen.insert(nonces[0]).second) << "nonce repeated: " << nonces[0];
    }
}

// Hashes go only to the directive of their kind, global before own: script-src gains A then B,
// style-src gains C, and default-src is unchanged. With no placeholders and no hashes the header
// equals serialise().
TEST(ContentSecurityPolicy, AddsHashesOfTheirKindGlobalFirstAndLeavesOtherDirectivesAlone) {
    const HashSource global[] = {{HashKind::script, "'sha256-A'"}};
    const HashSource own[] = {{HashKind::script, "'sha256-B'"}, {HashKind::style, "'sha256-C'"}};
    auto applied = policy.apply("<p>plain</p>", global, own);
    EXPECT_EQ(applied.document, "<p>plain</p>");
    EXPECT_EQ(applied.header, "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; "
                              "style-src 'self' 'unsafe-inline' 'sha256-C'");
    EXPECT_EQ(policy.apply("<p>plain</p>", {}, {}).header, policy.serialise());
}

// style-src is absent here, so it starts as a copy of default-src's sources ('self') and the nonce
// is added to that copy.
TEST(ContentSecurityPolicy, AMissingDirectiveStartsFromDefaultSrc) {
    ContentSecurityPolicy bare(Directives{{"default-src", {"'self'"}}});
    auto header = bare.apply("<style nonce=\"__CONTENT_STYLE_NONCE__\">", {}, {}).header;
    EXPECT_TRUE(std::regex_match(header, std::regex("default-src 'self'; style-src 'self' 'nonce-[0-9]+'")))
        << header;
}

// The empty-input hash is the standard SHA-256 of zero bytes. The length 53 is the quote and
// "sha256-" (8), 44 base64 characters for 32 bytes, and the closing quote (1).
TEST(HashSource, IsTheBase64Sha256InQuotes) {
    EXPECT_EQ(sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(sha256_source("alert(1)").size(), 53u);
    EXPECT_NE(sha256_source("alert(1)"), sha256_source("alert(1) "));
}

TEST(ApplicationPolicy, LoopbackServiceEntriesOnlyInDevelopmentBuilds) {
    auto connect_src = [](const ApplicationDescription& d) {
        for (const auto& directive : d.policy) {
            if (directive.name == "connect-src")
                return directive.sources;
        }
        return std::vector<std::string>{};
    };
    auto release = make_application_description("https://trading.example.net/", false);
    EXPECT_EQ(connect_src(release), (std::vector<std::string>{"'self'", "https://trading.example.net"}));
    auto development = make_application_description("http://127.0.0.1:8000", true);
    EXPECT_EQ(connect_src(development),
              (std::vector<std::string>{"'self'", "http://127.0.0.1:8000", "http://localhost:8000"}));
    EXPECT_THROW(make_application_description("https://x.example; script-src *", false),
                 std::invalid_argument);
    EXPECT_THROW(make_application_description("", false), std::invalid_argument);
}

} // namespace
} // namespace selmora::content
