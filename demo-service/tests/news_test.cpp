/*
 * Tests the news area against a generated market: headline tone scoring, a wire that writes
 * stories from a seeded market and a clock, the escaped story page, and the world-news and
 * headlines feeds with their filters and refusals. Each wire test builds its market and wire from
 * the same seed and reads them at a fixed clock, so results depend only on the seed and the time.
 * The helpers accepted and refused unwrap a Result variant. When the variant holds the other
 * alternative, they record a test failure and return an empty value, so one bad case does not stop
 * the rest of the test.
 */
#include "market/market.hpp"
#include "http/errors.hpp"
#include "market_test_clock.hpp"
#include "news/feeds.hpp"
#include "news/story_page.hpp"
#include "news/tone.hpp"
#include "news/wire.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace selmora::demo::news {
namespace {

using market::testing::utc;

// Every wire gets this base for its links; one test appends a trailing slash to check that links
// never carry a doubled slash.
const std::string base = "http://127.0.0.1:8105";
// A weekend afternoon clock that most tests use as "now", after the sessions of the week before
// it.
const auto a_sunday = utc("2026-12-13T15:00:00Z");

// Yields the accepted value. On an AreaError it records a failure with the HTTP status and the
// JSON detail, then returns a value-initialized T, so later checks run on an empty value instead
// of crashing.
template <class T> T accepted(Result<T> r) {
    if (auto* error = std::get_if<AreaError>(&r)) {
        ADD_FAILURE() << "refused " << demo::http::status_of(error->kind) << ": " << error->detail.dump();
        return {};
    }
    // get cannot throw here because the error alternative was ruled out just above, and moving the
    // variant lets T be move-constructed out of it.
    return std::get<T>(std::move(r));
}
// The mirror of accepted: yields the AreaError, or records a failure and returns an empty error
// when the call was accepted.
template <class T> AreaError refused(Result<T> r) {
    if (auto* error = std::get_if<AreaError>(&r))
        return *error;
    ADD_FAILURE() << "accepted";
    return {};
}

TEST(NewsTone, LexiconReadsTheToneOfHeadlines) {
    struct Case {
        const char* headline;
        const char* label;
    } cases[] = {
        {"Apple jumps 6.1% as quarterly results beat forecasts", "positive"},
        {"Nvidia shares tumble 7.2% as regulators open a probe", "negative"},
        {"Stocks close higher; S&P 500 gains 0.4%, Nasdaq 100 up 0.6%", "positive"},
        {"Stocks end little changed; Nasdaq 100 down 0.1%", "neutral"},
        {"Pfizer falls to a 52-week low at $24.10", "negative"},
        {"Microsoft hits a 52-week high at $512.30", "positive"},
        {"Stocks end little changed; Nasdaq 100 up 0.2%", "neutral"},
        {"Results did not disappoint", "positive"}, // negation flips a word, at half weight
        {"No recall planned, company says", "positive"},
        {"FRAUD PROBE WIDENS", "negative"},             // case does not matter
        {"<b>Surge</b> in \"rally\" talk", "positive"}, // markup is just text around words
        {"", "neutral"},
    };
    // Every headline, the empty one included, must get the expected label and a score strictly
    // inside the open interval (-1, 1).
    for (const Case& c : cases) {
        const Tone t = tone_of(c.headline);
        EXPECT_EQ(tone_label(t.score), c.label) << c.headline << " → " << t.score;
        EXPECT_GT(t.score, -1);
        EXPECT_LT(t.score, 1);
    }
    // One strong word: 3 / √(9 + 4).
    EXPECT_DOUBLE_EQ(tone_of("Shares surge").score, 0.832);
    // The negative word gives the same magnitude with the opposite sign.
    EXPECT_DOUBLE_EQ(tone_of("Shares plunge").score, -0.832);
    // The match is recorded as the negator and the word together, so the flipped half-weight score
    // can be traced to its phrase.
    EXPECT_EQ(tone_of("Results did not disappoint").matched, std::vector<std::string>{"not disappoint"});
}

TEST(NewsWire, SameClockSameNewsAndPastStoriesNeverChange) {
    // m1 and m2 share seed 1 and m3 uses seed 2, and each wire is given its market's seed.
    const market::Market m1(1), m2(1), m3(2);
    const Wire a(m1, 1, base), b(m2, 1, base), c(m3, 2, base);
    const auto now = utc("2026-12-09T20:30:00Z");
    const nlohmann::json first = a.recent(now, 5, true);
    // Comparing the serialized JSON compares every field, so two independently built wires must
    // agree on everything.
    EXPECT_EQ(first, nlohmann::json(b.recent(now, 5, true)));
    EXPECT_NE(first, nlohmann::json(c.recent(now, 5, true)));
    // Read three sessions later, the stories of those days are word for word the same.
    const auto later = a.recent(utc("2026-12-12T20:30:00Z"), 8, true);
    // Each earlier story is looked up by id in the later read. That read spans 8 sessions, the
    // first read's 5 plus the 3 in between, so every earlier story still falls inside it.
    for (const auto& story : first) {
        const auto same =
            std::find_if(later.begin(), later.end(), [&](const Story& s) { return s.id == story["id"]; });
        // ASSERT stops before *same is dereferenced when the id is missing.
        ASSERT_NE(same, later.end()) << story["id"];
        EXPECT_EQ(nlohmann::json(*same), story);
    }
}

TEST(NewsWire, StoriesAreDatedInsideTheirClosedSessionsAndLinkToTheServicesPage) {
    const market::Market market(1);
    // The trailing slash checks that the link test below still expects exactly one slash before
    // news.
    const Wire wire(market, 1, base + "/");
    // Mid-session on a Wednesday: that day's session has not closed, so nothing of it is written.
    const auto now = utc("2026-12-09T17:00:00Z");
    // Sixty sessions are enough for every story kind listed below to appear at least once.
    const auto stories = wire.recent(now, 60, true);
    std::set<std::string> kinds, ids;
    for (const Story& s : stories) {
        SCOPED_TRACE(s.id);
        kinds.insert(s.kind);
        // insert().second is false for an id already seen, so two stories sharing an id fail here.
        EXPECT_TRUE(ids.insert(s.id).second);
        EXPECT_LT(s.published_at, now);
        // The ISO date prefix is compared as text; such dates sort in calendar order, so every
        // story predates the still-open day.
        EXPECT_LT(s.published.substr(0, 10), "2026-12-09");
        // In Eastern time, the timestamp must fall on a trading day between the session open and
        // that day's own close; close_minute takes the day, so the upper bound can differ from day
        // to day.
        const auto eastern = market::to_eastern(s.published_at);
        EXPECT_TRUE(market::is_trading_day(eastern.day));
        EXPECT_GE(eastern.second, market::session_open_minute * 60);
        EXPECT_LE(eastern.second, market::close_minute(eastern.day) * 60);
        EXPECT_EQ(s.link, base + "/news/story/" + s.id);
        EXPECT_TRUE(s.image.empty());
        // The stored score equals the lexicon score of the title, so a story's tone can be
        // recomputed from its title alone.
        EXPECT_EQ(s.score, tone_of(s.title).score);
        EXPECT_NE(std::find(outlets().begin(), outlets().end(), s.source), outlets().end()) << s.source;
        EXPECT_FALSE(s.summary.empty());
    }
    for (const char* kind : {"move", "earnings", "high52", "low52", "market", "wrap", "recap", "region"})
        EXPECT_TRUE(kinds.count(kind)) << "no " << kind << " story in 60 sessions";
    // Stories must come newest first; is_sorted with > accepts equal timestamps next to each
    // other.
    EXPECT_TRUE(std::is_sorted(stories.begin(), stories.end(), [](const Story& x, const Story& y) {
        return x.published_at > y.published_at;
    }));
}

TEST(NewsWire, StoryPageIsFoundByIdOnlyOnceItsSessionHasClosed) {
    const market::Market market(1);
    const Wire wire(market, 1, base);
    // Three sessions read at the weekend clock; front is the newest story and back the oldest.
    const auto stories = wire.recent(a_sunday, 3, true);
    ASSERT_FALSE(stories.empty());
    for (const Story* s : {&stories.front(), &stories.back()}) {
        const auto found = wire.story(s->id, a_sunday);
        ASSERT_TRUE(found) << s->id;
        EXPECT_EQ(nlohmann::json(*found), nlohmann::json(*s));
        // Twelve hours before publication the story's session has not closed, so even a valid id
        // must not be found at that clock.
        EXPECT_FALSE(wire.story(s->id, s->published_at - std::chrono::hours(12)))
            << "seen before its day closed";
    }
    // Each of these ids is malformed or names nothing: empty, date only, path traversal, upper
    // case, an impossible month, a day or kind without such a story, a date before the market, or
    // letters in place of the date. Each must simply miss.
    for (const char* id :
         {"", "20261211", "20261211-wrap-close/../x", "20261211-WRAP-CLOSE", "20261311-wrap-close",
          "20261212-wrap-close", "20261211-wrap-nothing", "19991231-wrap-close", "abcdefgh-wrap-close"})
        EXPECT_FALSE(wire.story(id, a_sunday)) << id;
}

TEST(NewsStoryPage, EveryTextIsEscapedAndThePageHasNoScript) {
    Story s;
    s.title = "<script>alert(\"t\")</script> & 'co'";
    s.summary = "<img src=x onerror=alert(1)>";
    s.body = "First <b>para</b>\n\nSecond \"para\"";
    s.source = "<i>Wire</i>";
    // The timestamp carries markup too, because it is printed as page text like the other fields.
    s.published = "2026-12-11T15:00:00Z\"><script>";
    const std::string html = render_story_page(s);
    // After escaping, no raw opening tag of any kind survives.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    // All five characters & < > " ' become entities, the single quote as &#39;.
    EXPECT_NE(html.find("&lt;script&gt;alert(&quot;t&quot;)&lt;/script&gt; &amp; &#39;co&#39;"),
              std::string::npos);
    // The body is split on its blank line into paragraphs, and each is escaped, wrapped in <p> and
    // joined to the next by a newline.
    EXPECT_NE(html.find("<p>First &lt;b&gt;para&lt;/b&gt;</p>\n<p>Second &quot;para&quot;</p>"),
              std::string::npos);
    EXPECT_NE(html.find("&lt;i&gt;Wire&lt;/i&gt;"), std::string::npos);
    // A real story renders its title and every paragraph.
    const market::Market market(1);
    // A story from the real wire, read at the weekend clock.
    const Story real = Wire(market, 1, base).recent(a_sunday, 1).front();
    const std::string page = render_story_page(real);
    // The expected text goes through html_escape too, so titles holding & or quotes still match.
    EXPECT_NE(page.find("<h1>" + html_escape(real.title) + "</h1>"), std::string::npos);
    EXPECT_NE(page.find(html_escape(real.summary)), std::string::npos);
}

TEST(NewsWorld, RegionAndSearchFilterTheFrontPage) {
    const market::Market market(1);
    const Wire wire(market, 1, base);
    // Empty region, query and limit take their defaults: region all and at most 48 items.
    const auto all = accepted(world_news(wire, "", "", "", a_sunday));
    ASSERT_EQ(all["regions"].begin().key(), "all");
    EXPECT_EQ(all["region"], "all");
    EXPECT_LE(all["items"].size(), 48u);
    // summary.count always equals the number of items returned.
    EXPECT_EQ(all["summary"]["count"], all["items"].size());
    std::set<std::string> regions;
    double sum = 0;
    for (const auto& item : all["items"]) {
        regions.insert(item["region"].get<std::string>());
        sum += item["score"].get<double>();
    }
    EXPECT_EQ(regions, (std::set<std::string>{"us", "europe", "asia", "emerging"}));
    // A mean rounded to three decimals is off by at most 0.0005, hence the tolerance.
    EXPECT_NEAR(all["summary"]["mean_score"].get<double>(), sum / static_cast<double>(all["items"].size()),
                0.0005);
    int outlets_with_items = 0;
    for (const auto& source : all["sources"])
        outlets_with_items += source["ok"].get<bool>() && source["items"].get<int>() > 0;
    EXPECT_EQ(outlets_with_items, 5);

    for (const char* region : {"us", "europe", "asia", "emerging"}) {
        // The limit arrives as text, as from a query string; 100 is accepted, while 101 is refused
        // in the test of bad queries.
        const auto one = accepted(world_news(wire, region, "", "100", a_sunday));
        ASSERT_FALSE(one["items"].empty()) << region;
        for (const auto& item : one["items"])
            EXPECT_EQ(item["region"], region);
    }
    // Case does not matter, and the summary counts as much as the title.
    const auto banks = accepted(world_news(wire, "all", "  BaNkS ", "100", a_sunday));
    ASSERT_FALSE(banks["items"].empty());
    EXPECT_EQ(banks["query"], "BaNkS");
    for (const auto& item : banks["items"]) {
        // The title and summary are lower-cased together, so a match in either one passes.
        std::string text = item["title"].get<std::string>() + " " + item["summary"].get<std::string>();
        for (char& ch : text)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(text.find("banks"), std::string::npos) << text;
    }
    // The region filter and the search apply together, and a query holding & and spaces still
    // matches.
    const auto s_and_p = accepted(world_news(wire, "us", "s&p 500 fund", "100", a_sunday));
    EXPECT_FALSE(s_and_p["items"].empty()) << "summaries of market days name the S&P 500 fund";
}

TEST(NewsWorld, SearchTextWithMarkupOrQuotesIsPlainText) {
    const market::Market market(1);
    const Wire wire(market, 1, base);
    for (const char* q : {"<script>alert(\"x\")</script>", "\" OR 1=1 --", "'; DROP TABLE news; --", "%s%n",
                          "<b>Stocks</b>"}) {
        // Markup, quotes and format specifiers are searched as literal text, echoed unchanged and
        // match nothing.
        const auto answer = accepted(world_news(wire, "all", q, "", a_sunday));
        EXPECT_EQ(answer["query"], q);
        EXPECT_TRUE(answer["items"].empty()) << q;
        EXPECT_EQ(answer["summary"]["count"], 0);
        // With no items, the mean is null rather than a number, since there is nothing to average.
        EXPECT_TRUE(answer["summary"]["mean_score"].is_null());
        // The note is checked for not containing the query, so the search text never reaches it.
        EXPECT_EQ(answer["note"].get<std::string>().find(q), std::string::npos)
            << "the note never quotes the search";
    }
}

TEST(NewsWorld, BadQueriesAreRefusedByField) {
    const market::Market market(1);
    const Wire wire(market, 1, base);
    struct Case {
        const char* region;
        std::string q;
        const char* limit;
        const char* field;
    } cases[] = {
        {"mars", "", "", "region"},   {"ALL", "", "", "region"}, {"all", std::string(101, 'a'), "", "q"},
        {"all", "\xff\xfe", "", "q"}, {"all", "", "0", "limit"}, {"all", "", "101", "limit"},
        {"all", "", "4 8", "limit"},
    };
    // The cases cover an unknown region, "ALL" (region is case-sensitive although search is not),
    // 101 characters, bytes that are not UTF-8, and limits of 0, 101 and two numbers. Each case is
    // refused with 422, and loc[1] of the first detail entry names the field.
    for (const Case& c : cases) {
        const AreaError e = refused(world_news(wire, c.region, c.q, c.limit, a_sunday));
        EXPECT_EQ(demo::http::status_of(e.kind), 422) << c.field;
        EXPECT_EQ(e.detail[0]["loc"][1], c.field);
    }
    // A 100-character search is still a search.
    EXPECT_TRUE(accepted(world_news(wire, "all", std::string(100, 'a'), "", a_sunday))["items"].empty());
}

TEST(NewsHeadlines, MarketWireAndWatchlistFeed) {
    const market::Market market(1);
    const Wire wire(market, 1, base);
    // The market feed is capped at 40 items and carries no story from the regional outlet named
    // below.
    const auto market_feed = accepted(headlines(wire, "market", {}, a_sunday));
    ASSERT_FALSE(market_feed["items"].empty());
    EXPECT_LE(market_feed["items"].size(), 40u);
    std::set<std::string> symbols;
    for (const auto& h : market_feed["items"]) {
        symbols.insert(h["symbol"].get<std::string>());
        EXPECT_NE(h["source"], "Selmora Europe");
    }
    // Market-wide stories appear under the pseudo-symbol MARKET.
    EXPECT_TRUE(symbols.count("MARKET"));

    // The watchlist mixes lower case, padding, a duplicate, an unknown ticker and markup. Only the
    // two real symbols survive, upper-cased and trimmed, and the rest are dropped without refusing
    // the call.
    const std::vector<std::string> watched = {"aapl", " KO ", "AAPL", "NOPE", "<b>"};
    const auto mine = accepted(headlines(wire, "mine", watched, a_sunday));
    ASSERT_FALSE(mine["items"].empty());
    std::set<std::string> mine_symbols;
    for (const auto& h : mine["items"])
        mine_symbols.insert(h["symbol"].get<std::string>());
    EXPECT_EQ(mine_symbols, (std::set<std::string>{"AAPL", "KO"}))
        << "each watched stock has at least its session recaps";
    EXPECT_EQ(mine["summary"]["count"], mine["items"].size());

    // An empty watchlist gives an empty feed with a null mean, not an error.
    const auto nothing = accepted(headlines(wire, "mine", {}, a_sunday));
    EXPECT_TRUE(nothing["items"].empty());
    EXPECT_EQ(nothing["summary"]["count"], 0);
    EXPECT_TRUE(nothing["summary"]["mean_score"].is_null());

    // A feed name other than market or mine is refused with 422.
    EXPECT_EQ(demo::http::status_of(refused(headlines(wire, "everything", {}, a_sunday)).kind), 422);
}

} // namespace
} // namespace selmora::demo::news
