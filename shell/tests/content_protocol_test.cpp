/*
 * Exercises ContentProtocol over a fixture page: how a request path is decoded and resolved
 * through its fallbacks, which misses are logged and how, which content type and policy header an
 * answer carries, and the 404 and 500 answers when the index is missing or a stored document does
 * not decode. The Served fixture builds the embed plan, its content and a protocol that records
 * every log line, so tests check logs as well as answers.
 */
#include "content/content_protocol.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace selmora::content {
namespace {

using Directives = std::vector<PolicyDirective>;

// Members are initialised in declaration order and each one reads the one before it (plan, holder,
// content, protocol), so reordering them would read members not yet built.
struct Served : ::testing::Test {
    embed::EmbedPlan plan = embed::plan(testing::page_fixture());
    embed::PlanContent holder = embed::as_content(plan);
    EmbeddedContent content{holder.documents, holder.global};
    std::vector<std::pair<LogLevel, std::string>> logged;
    // The base policy is only default-src 'self'; the HTML tests expect script-src to be derived
    // from it with the plan's hashes added.
    ContentProtocol protocol{
        content, ContentSecurityPolicy(Directives{{"default-src", {"'self'"}}}),
        [this](LogLevel level, std::string_view line) { logged.emplace_back(level, line); }};
};

// The order tried is the path as decoded, then with ".html", then with "/index.html", and finally
// the index document. Percent escapes are decoded before matching ("%74" becomes "t", "%2F"
// becomes "/"), while dot segments, NUL bytes and malformed escapes all end at the index.
TEST_F(Served, ResolvesPathsThroughTheFallbacks) {
    struct Case {
        const char* request;
        const char* key;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/legal/", "/index.html"}, // no index document under /legal/
        {"/legal/terms", "/legal/terms.html"},
        {"/legal/terms.html/", "/legal/terms.html"},
        {"/favicon.svg?v=3", "/favicon.svg"},
        {"/setup.html#top", "/setup.html"},
        {"/no/such/page", "/index.html"},
        {"/legal/%74erms.html", "/legal/terms.html"},
        {"/legal%2Fterms.html", "/legal/terms.html"},
        {"/favicon.svg%3Fv=3", "/index.html"}, // an encoded "?" is part of the name
        {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
        {"/../legal/terms.html", "/index.html"},
        {"/setup.html%00", "/index.html"},
        {"/setup%00.html", "/index.html"},
        {"//", "/index.html"},
        {"/%", "/index.html"},
        {"/%zz%4", "/index.html"},
        {"setup.html", "/setup.html"},
    };
    // ASSERT stops at the first unresolved case, since every case must resolve to some document.
    for (const auto& c : cases) {
        const auto* document = protocol.resolve(c.request);
        ASSERT_NE(document, nullptr) << c.request;
        EXPECT_EQ(document->path, c.key) << "request: " << c.request;
    }
}

// A miss on "/legal/risk" logs its three candidates at debug level, in the order they were tried,
// before falling back.
TEST_F(Served, LogsEachMissAtDebugLevel) {
    protocol.resolve("/legal/risk");
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_TRUE(
        std::all_of(logged.begin(), logged.end(), [](auto& l) { return l.first == LogLevel::debug; }));
    EXPECT_EQ(logged[0].second, "no document at /legal/risk");
    EXPECT_EQ(logged[1].second, "no document at /legal/risk.html");
    EXPECT_EQ(logged[2].second, "no document at /legal/risk/index.html");

    logged.clear();
    protocol.resolve("/a%0Ab%00");
    ASSERT_FALSE(logged.empty());
    // The decoded control bytes are logged as \x escapes, so "%0A" cannot start a new log line.
    EXPECT_EQ(logged[0].second, "no document at /a\\x0ab\\x00"); // a decoded newline cannot forge a log line
}

// Only HTML answers carry a policy header, because the policy governs documents, not the assets
// they load. An unknown extension is served as application/octet-stream.
TEST_F(Served, AnswersWithTheDocumentsTypeAndPolicyOnlyForHtml) {
    struct Case {
        const char* request;
        const char* type;
        bool policy;
    } cases[] = {
        {"/", "text/html", true},
        {"/legal/terms", "text/html", true},
        {"/assets/index-abc.js", "text/javascript", false},
        {"/assets/index-abc.css", "text/css", false},
        {"/favicon.svg?v=3", "image/svg+xml", false},
        {"/favicon.png", "image/png", false},
        {"/assets/inter-abc.woff2", "font/woff2", false},
        {"/notes.dat", "application/octet-stream", false},
    };
    for (const auto& c : cases) {
        auto answer = protocol.answer(c.request);
        EXPECT_EQ(answer.status, 200) << c.request;
        EXPECT_EQ(answer.content_type, c.type) << c.request;
        EXPECT_EQ(!answer.content_security_policy.empty(), c.policy) << c.request;
    }
    // The PNG body is compared as exactly 16 bytes, so embedded NUL bytes must survive serving.
    EXPECT_EQ(protocol.answer("/favicon.png").body, std::string(testing::png_bytes, 16));
}

// script-src lists the plan's global script hashes in plan order, followed by the document's own
// inline script hashes; the query on "/billing-done.html" does not change which document or which
// hashes are used.
TEST_F(Served, HtmlCarriesTheScriptChunkHashesAndItsOwnInlineScriptHash) {
    ASSERT_EQ(plan.global_script_hashes.size(), 2u); // the entry script and one chunk
    const std::string app_hash = plan.global_script_hashes[0] + " " + plan.global_script_hashes[1];
    auto index = protocol.answer("/index.html");
    EXPECT_EQ(index.content_security_policy, "default-src 'self'; script-src 'self' " + app_hash);

    auto billing = protocol.answer("/billing-done.html?session=cancelled");
    const auto& own = *std::find_if(plan.documents.begin(), plan.documents.end(),
                                    [](const auto& d) { return d.path == "/billing-done.html"; });
    ASSERT_EQ(own.path, "/billing-done.html");
    ASSERT_EQ(own.script_hashes.size(), 1u);
    EXPECT_EQ(billing.content_security_policy,
              "default-src 'self'; script-src 'self' " + app_hash + " " + own.script_hashes[0]);
}

// The erase relies on /index.html being the second entry of holder.documents. With no index to
// fall back on, a miss becomes a 404, and the logger keeps only warning lines, so exactly one
// "asset not found" line is expected.
TEST(ContentProtocolWithoutIndex, AnswersNotFoundAndLogsTheAsset) {
    std::vector<embed::SourceFile> files = {{"/index.html", "<script type=module src=/a.js></script>"},
                                            {"/a.js", "1"}};
    auto plan = embed::plan(files);
    auto holder = embed::as_content(plan);
    holder.documents.erase(holder.documents.begin() + 1); // drop /index.html
    EmbeddedContent content{holder.documents, holder.global};
    std::vector<std::string> warnings;
    ContentProtocol protocol{content, ContentSecurityPolicy(Directives{}),
                             [&](LogLevel level, std::string_view line) {
                                 if (level == LogLevel::warning)
                                     warnings.emplace_back(line);
                             }};
    auto answer = protocol.answer("/missing");
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(warnings, std::vector<std::string>{"asset not found: /missing"});
}

// The stored bytes for /index.html do not decode, so the protocol answers 500 instead of serving a
// body.
TEST(ContentProtocolCorrupt, AnswersAnErrorForAStreamThatDoesNotDecode) {
    static const unsigned char garbage[] = {1, 2, 3, 4};
    const EmbeddedDocument documents[] = {{"/index.html", garbage, 10, {}}};
    EmbeddedContent content{documents, {}};
    ContentProtocol protocol{content, ContentSecurityPolicy(Directives{})};
    EXPECT_EQ(protocol.answer("/").status, 500);
}

} // namespace
} // namespace selmora::content
