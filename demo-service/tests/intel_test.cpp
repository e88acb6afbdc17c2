/*
 * Tests how intel reports are built. Results from several sources become one IntelReport,
 * to_document shapes it for the view, and news_check decides from it whether buys are blocked. The
 * item helper derives each item's tone, label and event from its title through the real tone and
 * classifier functions, so expectations follow those functions instead of fixed scores. The last
 * test drives a full Intel over a seeded market and wire hour by hour, and also checks that report
 * and signal agree.
 */
#include "intel/intel.hpp"
#include "http/errors.hpp"
#include "market/market.hpp"
#include "market_test_clock.hpp"
#include "news/tone.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selmora::demo::intel {
namespace {

using market::testing::utc;
using namespace std::chrono_literals;

// A fixed instant every test measures against. By default, items are dated one hour before it.
const auto now = utc("2026-12-11T22:00:00Z");

// Builds an item whose source name follows its verified flag. Relevance and reliability are given
// directly because they set each item's weight in the report.
IntelItem item(std::string title, bool verified, double relevance, double reliability,
               std::optional<TimePoint> at = now - 1h, std::string kind = "news") {
    IntelItem i;
    i.score = news::tone_of(title).score;
    i.sentiment = std::string(news::tone_label(i.score));
    i.event = classify_event(title);
    // The title is moved only after tone and event have read it. Moving it earlier would score an
    // emptied string.
    i.title = std::move(title);
    i.verified = verified;
    i.kind = std::move(kind);
    i.source = verified ? "Selmora Wire" : "Selmora Forum";
    i.relevance = relevance;
    i.reliability = reliability;
    i.published_at = at;
    return i;
}

TEST(Intel, AFailingSourceLeavesTheReportWhole) {
    std::vector<SourceResult> sources = {
        {"selmora_wire",
         true,
         {item("Apple jumps 6.1% as quarterly results beat forecasts", true, 1, 0.9)},
         ""},
        {"selmora_forum",
         false,
         {item("$AAPL to the moon", false, 0.7, 0.3, now - 1h, "social")},
         "timed out after 5 s"},
        {"selmora_markets",
         true,
         {item("Stocks close lower; S&P 500 falls 1.0%, Nasdaq 100 down 1.2%", true, 0.35, 0.85)},
         ""},
    };
    const IntelReport r = assemble_report("AAPL", "Apple Inc.", now, sources);
    const nlohmann::ordered_json doc = to_document(r);
    // The sources object keeps input order, so the first key is the first source passed in.
    ASSERT_EQ(doc["sources"].size(), 3u);
    EXPECT_EQ(doc["sources"].begin().key(), "selmora_wire");
    EXPECT_EQ(doc["sources"]["selmora_forum"],
              (nlohmann::ordered_json{{"ok", false}, {"items", 0}, {"error", "timed out after 5 s"}}));
    EXPECT_EQ(doc["sources"]["selmora_wire"]["items"], 1);
    EXPECT_EQ(doc["items"].size(), 2u) << "the failed source's items are not used";
    // Social is 0 because the only social item came from the failed source.
    EXPECT_EQ(doc["counts"], (nlohmann::ordered_json{{"news", 2}, {"social", 0}}));
    // Weighted by relevance × reliability.
    const double a = news::tone_of(sources[0].items[0].title).score,
                 b = news::tone_of(sources[2].items[0].title).score;
    // Each weight is relevance times reliability. The wire item gets 1 × 0.9 = 0.9 and the markets
    // item 0.35 × 0.85 = 0.2975, so the score is (a·0.9 + b·0.2975) / 1.1975. The 0.0005 tolerance
    // allows for rounding in the document.
    const double expected = (a * 0.9 + b * 0.35 * 0.85) / (0.9 + 0.35 * 0.85);
    EXPECT_NEAR(doc["sentiment"]["weighted_score"].get<double>(), expected, 0.0005);
    // Positive and negative counts tie at one each. The label is still positive, as the wire story
    // weighs about three times the market story.
    EXPECT_EQ(doc["sentiment"]["label"], "positive");
    EXPECT_EQ(doc["sentiment"]["positive"], 1);
    EXPECT_EQ(doc["sentiment"]["negative"], 1);
    EXPECT_EQ(doc["by_event"], (nlohmann::ordered_json{{"earnings", 1}, {"market", 1}}));
    EXPECT_TRUE(doc["sentiment"]["caveat"].is_string());

    // Every source down: still an answer, with no tone rather than a made-up one.
    const IntelReport empty =
        assemble_report("AAPL", "Apple Inc.", now, {{"selmora_wire", false, {}, "refused"}});
    const auto empty_doc = to_document(empty);
    EXPECT_TRUE(empty_doc["sentiment"]["weighted_score"].is_null());
    EXPECT_TRUE(empty_doc["items"].empty());
    EXPECT_FALSE(news_check(empty).blocks_buys);
}

TEST(Intel, DuplicatesMergeAndStaleOrMisdatedItemsDrop) {
    std::vector<SourceResult> sources = {
        {"selmora_forum",
         true,
         {item("Apple Shares Rise 1.0% to $270.00", false, 0.7, 0.3),
          item("Old news", false, 0.7, 0.3, now - 73h), item("From the future", false, 0.7, 0.3, now + 1h),
          item("Undated post", false, 0.7, 0.3, std::nullopt)},
         ""},
        {"selmora_wire", true, {item("Apple shares rise 1.0% to $270.00", true, 1, 0.9, now - 2h)}, ""},
    };
    const IntelReport r = assemble_report("AAPL", "Apple Inc.", now, sources);
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[0].title, "Apple shares rise 1.0% to $270.00") << "the more reliable copy is kept";
    EXPECT_TRUE(r.items[0].verified);
    EXPECT_EQ(r.items[1].title, "Undated post") << "undated items come last";
    // An undated item serialises without a published key rather than with a null one.
    EXPECT_EQ(nlohmann::json(r.items[1]).count("published"), 0u);
    // The note counts the undated item as neither merged nor dropped.
    EXPECT_NE(r.note.find("1 duplicates merged, 2 stale or mis-dated dropped"), std::string::npos) << r.note;
}

TEST(Intel, EventsAreClassifiedByRules) {
    struct Case {
        const char* title;
        const char* event;
        int risk_terms;
    } cases[] = {
        {"Apple jumps 6.1% as quarterly results beat forecasts", "earnings", 0},
        {"Intel sinks 8.0% after results and a guidance cut", "guidance", 1},
        {"Nvidia shares slide 4.0% after an analyst downgrade", "analyst_rating", 1},
        {"Boeing shares tumble 7.2% as regulators open a probe", "legal_regulatory", 1},
        {"Tesla shares slide 3.1% after a product recall", "product_recall", 1},
        {"Oracle shares jump 5.0% on a new multiyear contract", "contract", 0},
        {"Costco hits a 52-week high at $912.00", "new_high", 0},
        {"Pfizer falls to a 52-week low at $22.00", "new_low", 0},
        {"Stocks close higher; S&P 500 gains 0.4%, Nasdaq 100 up 0.6%", "market", 0},
        {"Coca-Cola closes down 1.2% at $70.10", "price_move", 0},
        {"$KO quiet day, waiting for the next earnings", "earnings", 0},
        {"Anyone else holding $KO for the long term?", "general", 0},
        {"Fraud lawsuit and trading HALT", "legal_regulatory", 3},
    };
    // Rules go by words in the title. A post that only mentions earnings is classed as earnings,
    // and capital letters still count as risk terms.
    for (const Case& c : cases) {
        EXPECT_EQ(classify_event(c.title), c.event) << c.title;
        EXPECT_EQ(event_risk_terms(c.title), c.risk_terms) << c.title;
    }
}

TEST(Intel, NewsCheckBlocksBuysOnlyOnClearlyBadVerifiedNews) {
    struct Case {
        const char* name;
        std::vector<IntelItem> items;
        bool blocks;
        const char* reason; // "" for none
        int mentions;
    } cases[] = {
        {"quiet", {item("Apple shares rise 1.0% to $270.00", true, 1, 0.9)}, false, "", 0},
        {"regulatory probe",
         {item("Apple shares tumble 7.2% as regulators open a probe", true, 1, 0.9)},
         true,
         "news:legal_regulatory_risk",
         1},
        {"two risks",
         {item("Apple shares slide 4.0% after an analyst downgrade", true, 1, 0.9),
          item("Apple shares slide 3.1% after a product recall", true, 1, 0.9)},
         true,
         "news:event_risk_cluster",
         2},
        {"bad tone",
         {item("Apple sinks 9.1% as quarterly results miss forecasts", true, 1, 0.9),
          item("Apple shares tumble 6.0%", true, 1, 0.9)},
         true,
         "news:strongly_negative_tone",
         0},
        {"one bad story is not a pattern", {item("Apple shares tumble 6.0%", true, 1, 0.9)}, false, "", 0},
        {"posts never block",
         {item("$AAPL fraud probe lawsuit, getting hammered", false, 0.7, 0.3, now - 1h, "social"),
          item("$AAPL plunges, bankruptcy fears", false, 0.7, 0.3, now - 1h, "social")},
         false,
         "",
         0},
        {"market news is not about the stock",
         {item("Stocks plunge as the S&P 500 drops 4.1%", true, 0.35, 0.85),
          item("Stocks tumble as regulators open a probe", true, 0.35, 0.85)},
         false,
         "",
         0},
    };
    // Each case's items are wrapped as one working wire source. The cases show what news_check
    // needs: verified news about the stock itself, with one regulatory hit, risk terms across
    // several items, or at least two strongly negative stories. Social posts and low-relevance
    // market news never block.
    for (Case& c : cases) {
        const IntelReport r =
            assemble_report("AAPL", "Apple Inc.", now, {{"selmora_wire", true, c.items, ""}});
        const NewsSignal s = news_check(r);
        EXPECT_EQ(s.blocks_buys, c.blocks) << c.name;
        EXPECT_EQ(s.reason.value_or(""), c.reason) << c.name;
        EXPECT_EQ(s.event_risk_mentions, c.mentions) << c.name;
        const nlohmann::json doc = s;
        // The reason key is written only when a reason is set, so no reason means no key, not an
        // empty one.
        EXPECT_EQ(doc.contains("reason"), s.reason.has_value()) << c.name;
    }
}

TEST(Intel, ReportsFromTheServicesOwnSourcesSurviveTheForumsOutages) {
    // The same seed drives market, wire and intel, so every run sees the same forum outages and
    // stories.
    const market::Market market(1);
    const news::Wire wire(market, 1, "http://127.0.0.1:8105");
    const Intel intel(wire, market, 1);
    int down = 0, up = 0;
    for (int hour = 0; hour < 48; ++hour) {
        const auto at = utc("2026-12-11T21:30:00Z") + std::chrono::hours(hour);
        // The ticker is given in lower case and comes back upper case in the document.
        const auto r = intel.report("nvda", at);
        // For a known ticker the report never fails, even in hours when the forum is down.
        ASSERT_TRUE(std::holds_alternative<IntelReport>(r));
        const auto doc = to_document(std::get<IntelReport>(r));
        SCOPED_TRACE(doc["as_of"].get<std::string>());
        EXPECT_EQ(doc["ticker"], "NVDA");
        ASSERT_EQ(doc["sources"].size(), 3u);
        EXPECT_TRUE(doc["sources"]["selmora_wire"]["ok"]);
        EXPECT_GT(doc["sources"]["selmora_wire"]["items"], 0) << "a session recap at least";
        EXPECT_GT(doc["sources"]["selmora_markets"]["items"], 0);
        const auto& forum = doc["sources"]["selmora_forum"];
        if (forum["ok"]) {
            ++up;
            EXPECT_EQ(forum["error"], "");
        } else {
            ++down;
            EXPECT_EQ(forum["items"], 0);
            EXPECT_EQ(forum["error"], "timed out after 5 s");
            EXPECT_EQ(doc["counts"]["social"], 0);
            EXPECT_GT(doc["counts"]["news"], 0);
            // Without the forum, news items alone still give a weighted score.
            EXPECT_FALSE(doc["sentiment"]["weighted_score"].is_null());
        }
        for (const auto& i : doc["items"]) {
            // A link is either empty or points to the wire's own story path.
            EXPECT_TRUE(i["url"] == "" ||
                        i["url"].get<std::string>().rfind("http://127.0.0.1:8105/news/story/", 0) == 0);
            EXPECT_EQ(i["verified"], i["kind"] == "news");
        }
        // The check the bot calls agrees with the report the view shows.
        const auto signal = intel.signal("NVDA", at);
        EXPECT_EQ(nlohmann::json(std::get<NewsSignal>(signal)),
                  nlohmann::json(news_check(std::get<IntelReport>(r))));
    }
    // At least one hour must have the forum down, and more hours must have it up than down.
    EXPECT_GT(down, 0);
    EXPECT_GT(up, down);
    // Two Intel objects built from the same inputs give identical documents, so reports do not
    // depend on earlier calls.
    EXPECT_EQ(to_document(std::get<IntelReport>(intel.report("NVDA", now))),
              to_document(std::get<IntelReport>(Intel(wire, market, 1).report("NVDA", now))));

    // Unknown, markup-like and empty tickers each give an AreaError that maps to 404. The detail
    // must not echo a '<' from the input.
    for (const char* ticker : {"NOPE", "<script>", ""}) {
        const auto r = intel.report(ticker, now);
        ASSERT_TRUE(std::holds_alternative<AreaError>(r)) << ticker;
        EXPECT_EQ(demo::http::status_of(std::get<AreaError>(r).kind), 404);
        EXPECT_EQ(std::get<AreaError>(r).detail.get<std::string>().find('<'), std::string::npos);
    }
}

} // namespace
} // namespace selmora::demo::intel
