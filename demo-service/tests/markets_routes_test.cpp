// The market calls over HTTP: screener, news, story pages, intel and stored watchlists.
#include "service_fixture.hpp"
#include "store/store.hpp"
#include "watchlists/watchlists.hpp"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace selmora::demo::testing {
namespace {

// A fixture that signs in a pro and a free account before each test and keeps both access tokens.
// Its helpers GET a path with a bearer token and return either a parsed Answer or the raw body
// text.
class MarketsRoutes : public ServiceTest {
  public:
    void SetUp() override {
        ServiceTest::SetUp();
        pro = sign_in(pro_email, pro_password)["access_token"];
        free_user = sign_in(free_email, free_password)["access_token"];
    }
    Answer get(const std::string& path, const std::string& token) { return call("GET", path, nullptr, bearer(token)); }
    // The body's keys in the order they came over the wire.
    static std::vector<std::string> keys_in_order(const std::string& text) {
        std::vector<std::string> out;
        // ordered_json keeps keys in insertion order, whereas the default json sorts object keys.
        // So the parsed order matches the wire order.
        const auto body = nlohmann::ordered_json::parse(text);
        for (const auto& [key, value] : body.items())
            out.push_back(key);
        return out;
    }
    // Returns the body text, or an empty string when the request produced no response, which then
    // makes a later parse throw.
    std::string raw(const std::string& path, const std::string& token) {
        auto result = client->Get(path, bearer(token));
        return result ? result->body : std::string();
    }
    std::string pro, free_user;
};

// Every market route, including the watchlist list, answers 401 without a bearer token.
TEST_F(MarketsRoutes, EveryCallNeedsASignIn) {
    for (const char* path : {"/api/v1/screener", "/api/v1/screener/presets", "/api/v1/newsfeed/world",
                             "/api/v1/newsfeed?scope=market", "/api/v1/intel/AAPL", "/api/v1/newsfeed/signal/AAPL",
                             "/api/v1/watchlists"})
        EXPECT_EQ(call("GET", path).status, 401) << path;
}

// Preset keys must arrive in a fixed order, and the low_volatility rows must come sorted by
// ascending annualised volatility.
TEST_F(MarketsRoutes, ScreenerKeepsPresetOrderAndRefusesByField) {
    EXPECT_EQ(keys_in_order(raw("/api/v1/screener/presets", pro)),
              (std::vector<std::string>{"momentum", "oversold", "low_volatility", "near_52w_high", "value"}));
    const Answer answer = get("/api/v1/screener?preset=low_volatility&limit=20", pro);
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    EXPECT_LE(answer.body["results"].size(), 20u);
    EXPECT_FALSE(answer.body["note"].get<std::string>().empty());
    // The rows the client receives obey the rule they were picked by.
    double previous = 0;
    for (const auto& row : answer.body["results"]) {
        EXPECT_GE(row["volatility_ann_pct"].get<double>(), previous) << row.dump();
        previous = row["volatility_ann_pct"];
    }
    // An unknown preset and limits of 0 and 64 are each refused with 422, with the error located
    // in the query.
    for (const char* bad : {"preset=nope", "preset=momentum&limit=0", "preset=momentum&limit=64"}) {
        const Answer refused = get(std::string("/api/v1/screener?") + bad, pro);
        EXPECT_EQ(refused.status, 422) << bad;
        EXPECT_EQ(refused.body["detail"][0]["loc"][0], "query") << bad;
    }
}

// Region codes come back with all first. Item links point at this service's own story page, which
// is served as HTML with a content security policy starting from default-src 'none' and with no
// script tags. An unknown story id gives 404.
TEST_F(MarketsRoutes, WorldNewsLinksOpenTheServicesOwnPlainPage) {
    const std::string text = raw("/api/v1/newsfeed/world?region=all&q=&limit=48", pro);
    const auto body = nlohmann::ordered_json::parse(text);
    std::vector<std::string> regions;
    for (const auto& [code, label] : body["regions"].items())
        regions.push_back(code);
    EXPECT_EQ(regions.front(), "all");
    ASSERT_FALSE(body["items"].empty());
    const std::string link = body["items"][0]["link"];
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    // rfind from position 0 can only match at the start, so this is a starts-with check on the
    // link.
    ASSERT_EQ(link.rfind(origin + "/news/story/", 0), 0u) << link;

    // Stripping the origin leaves the path to request through the test client.
    auto page = client->Get(link.substr(origin.size()));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(page->body.find("<script"), std::string::npos);
    EXPECT_EQ(client->Get("/news/story/20990101-move-none")->status, 404);
}

// Markup sent URL-encoded in q is echoed back decoded as literal text and matches no item. An
// unknown region is refused with 422.
TEST_F(MarketsRoutes, SearchTextWithMarkupComesBackAsText) {
    const Answer answer = get("/api/v1/newsfeed/world?region=all&q=%3Cb%3E%22oil%22%3C%2Fb%3E&limit=48", pro);
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    EXPECT_EQ(answer.body["query"], "<b>\"oil\"</b>");
    EXPECT_TRUE(answer.body["items"].empty());
    EXPECT_EQ(get("/api/v1/newsfeed/world?region=mars", pro).status, 422);
}

// The mine scope shows news only for symbols in the caller's stored watchlists. It is empty before
// any list exists, then limited to AAPL and NVDA once a list holding lower-case aapl is created.
TEST_F(MarketsRoutes, MyWatchlistsFeedFollowsTheStoredLists) {
    const Answer empty = get("/api/v1/newsfeed?scope=mine", pro);
    ASSERT_EQ(empty.status, 200) << empty.body.dump();
    EXPECT_TRUE(empty.body["items"].empty());

    ASSERT_EQ(call("POST", "/api/v1/watchlists", {{"name", "Tech"}, {"symbols", {"aapl", "NVDA"}}}, bearer(pro)).status,
              201);
    const Answer mine = get("/api/v1/newsfeed?scope=mine", pro);
    ASSERT_FALSE(mine.body["items"].empty());
    for (const auto& item : mine.body["items"])
        EXPECT_TRUE(item["symbol"] == "AAPL" || item["symbol"] == "NVDA") << item.dump();
    // Another account's lists are its own.
    EXPECT_TRUE(get("/api/v1/newsfeed?scope=mine", free_user).body["items"].empty());
}

TEST_F(MarketsRoutes, IntelReportAndNewsCheck) {
    const std::string text = raw("/api/v1/intel/nvda", pro);
    const auto report = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(report["ticker"], "NVDA");
    std::vector<std::string> sources;
    for (const auto& [id, state] : report["sources"].items())
        sources.push_back(id);
    EXPECT_EQ(sources, (std::vector<std::string>{"selmora_wire", "selmora_markets", "selmora_forum"}));
    for (const char* field : {"sentiment", "counts", "items", "by_event", "note"})
        EXPECT_TRUE(report.contains(field)) << field;

    const Answer signal = get("/api/v1/newsfeed/signal/NVDA", pro);
    ASSERT_EQ(signal.status, 200);
    EXPECT_TRUE(signal.body["blocks_buys"].is_boolean());
    EXPECT_TRUE(signal.body["event_risk_mentions"].is_number());
    EXPECT_EQ(get("/api/v1/intel/NOPE", pro).status, 404);
}

// For each plan, this creates lists up to the plan's limit. A symbol repeated in another case is
// stored once, so KO and ko become one KO. The next create is refused with 409 limit_reached, and
// the list count equals the limit.
TEST_F(MarketsRoutes, WatchlistsCreateListDeleteWithinThePlansLimit) {
    // free keeps 1, pro 5.
    for (const auto& [token, limit] : {std::pair{free_user, 1}, std::pair{pro, 5}}) {
        for (int i = 0; i < limit; ++i) {
            const Answer made = call("POST", "/api/v1/watchlists",
                                     {{"name", "List " + std::to_string(i)}, {"symbols", {"KO", "ko", "VOD.L"}}},
                                     bearer(token));
            ASSERT_EQ(made.status, 201) << made.body.dump();
            EXPECT_EQ(made.body["symbols"], nlohmann::json({"KO", "VOD.L"}));
        }
        const Answer over = call("POST", "/api/v1/watchlists", {{"name", "One more"}, {"symbols", nlohmann::json::array()}},
                                 bearer(token));
        EXPECT_EQ(over.status, 409) << limit;
        EXPECT_EQ(over.body["detail"]["error"], "limit_reached");
        EXPECT_EQ(get("/api/v1/watchlists", token).body.size(), static_cast<std::size_t>(limit));
    }
    const Answer lists = get("/api/v1/watchlists", free_user);
    // The id of the free account's only list, used below to check delete ownership.
    const std::string id = std::to_string(lists.body[0]["id"].get<long long>());
    EXPECT_EQ(call("DELETE", "/api/v1/watchlists/" + id, nullptr, bearer(pro)).status, 404); // not theirs
    EXPECT_EQ(call("DELETE", "/api/v1/watchlists/" + id, nullptr, bearer(free_user)).status, 204);
    // A second delete of the same id is 404, as is a non-numeric id.
    EXPECT_EQ(call("DELETE", "/api/v1/watchlists/" + id, nullptr, bearer(free_user)).status, 404);
    EXPECT_EQ(call("DELETE", "/api/v1/watchlists/abc", nullptr, bearer(free_user)).status, 404);
    EXPECT_TRUE(get("/api/v1/watchlists", free_user).body.empty());

    // An unsupported listing is kept and quoted with its error.
    const Answer quotes = get("/api/v1/market/quotes?symbols=KO,VOD.L", pro);
    EXPECT_EQ(quotes.body["VOD.L"]["error"], "unsupported_exchange");
    EXPECT_EQ(quotes.body["KO"]["exchange"], "NYSE");
}

// Each case breaks one rule, and the refusal must name that field in loc[1]. The cases are: a
// missing, blank or 101-character name; a fund symbol; a malformed symbol; and symbols given as a
// string instead of an array.
TEST_F(MarketsRoutes, WatchlistInputIsRefusedByField) {
    const struct {
        nlohmann::json body;
        const char* field;
    } cases[] = {
        {{{"symbols", {"KO"}}}, "name"},
        {{{"name", "   "}, {"symbols", {"KO"}}}, "name"},
        {{{"name", std::string(101, 'x')}, {"symbols", {"KO"}}}, "name"},
        {{{"name", "Funds"}, {"symbols", {"SPY"}}}, "symbols"},
        {{{"name", "Bad"}, {"symbols", {"<b>"}}}, "symbols"},
        {{{"name", "Bad"}, {"symbols", "KO"}}, "symbols"},
    };
    for (const auto& c : cases) {
        const Answer answer = call("POST", "/api/v1/watchlists", c.body, bearer(pro));
        EXPECT_EQ(answer.status, 422) << c.body.dump();
        EXPECT_EQ(answer.body["detail"][0]["loc"][1], c.field) << c.body.dump();
    }
    // 100 characters of a two-byte letter are 100, not 200.
    std::string accented;
    for (int i = 0; i < 100; ++i)
        accented += "\xC3\xA9";
    // Exactly 100 such letters reaches the limit and is accepted.
    EXPECT_EQ(call("POST", "/api/v1/watchlists", {{"name", accented}, {"symbols", nlohmann::json::array()}}, bearer(pro)).status,
              201);
}

// Creates a list for user 7 through one Store, closes it by leaving scope, then reopens the same
// file and finds the list again. User 8 sees none.
TEST(WatchlistsStore, ListsSurviveAReopenOfTheFile) {
    char pattern[] = "/tmp/selmora-watchlists-XXXXXX";
    // mkdtemp replaces the trailing X characters in place and creates a unique directory, so the
    // pattern must be a writable array.
    const std::filesystem::path folder = ::mkdtemp(pattern);
    const std::string file = (folder / "store.sqlite3").string();
    {
        store::Store store(file);
        watchlists::Book book(store);
        ASSERT_TRUE(std::holds_alternative<watchlists::Watchlist>(
            book.create(7, {"Kept", {"AAPL", "MSFT"}}, 1, "2026-03-02T15:30:00Z")));
    }
    {
        store::Store store(file);
        watchlists::Book book(store);
        const auto lists = book.list(7);
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(lists[0].name, "Kept");
        EXPECT_EQ(lists[0].symbols, (std::vector<std::string>{"AAPL", "MSFT"}));
        EXPECT_TRUE(book.list(8).empty());
    }
    // Removes the temporary directory together with the database file inside it.
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace selmora::demo::testing
