// /api/v1/newsfeed…, /api/v1/intel/…: the service's own news wire, the intelligence report per
// ticker and the bot's news check; /news/story/{id}: the page each story's link points at.
#include "http/areas.hpp"
#include "news/feeds.hpp"
#include "news/story_page.hpp"
#include "common/query_refusal.hpp"

namespace selmora::demo::http {

void register_news_routes(Router& r, const NewsServices& news, const Clock& clock) {
    // These lambdas copy news but hold clock by reference, so the clock must outlive the router.
    r.get("/api/v1/newsfeed/world", Access::signed_in, [news, &clock](ApiRequest& request) {
        // Absent region, q or limit arrive as empty strings, and world_news decides what each
        // empty value means; a refusal comes back as the AreaError alternative.
        auto answer = news::world_news(news.wire, request.query("region").value_or(""),
                                       request.query("q").value_or(""), request.query("limit").value_or(""),
                                       clock.now());
        if (auto* failure = std::get_if<AreaError>(&answer))
            return Reply::error(*failure);
        // Sent as ordered JSON, so the key order world_news built is kept.
        return Reply::ordered(std::get<nlohmann::ordered_json>(answer));
    });

    r.get("/api/v1/newsfeed", Access::signed_in, [news, &clock](ApiRequest& request) {
        // The caller's watchlist symbols are read on every request and handed to headlines with
        // the scope.
        const std::vector<std::string> symbols = news.watchlists.symbols(request.who().user_id);
        return Reply::from(
            news::headlines(news.wire, request.query("scope").value_or(""), symbols, clock.now()));
    });

    r.get("/api/v1/newsfeed/signal/{ticker}", Access::signed_in, [news, &clock](ApiRequest& request) {
        return Reply::from(news.intel.signal(request.param(0), clock.now()));
    });

    r.get("/api/v1/intel/{ticker}", Access::signed_in, [news, &clock](ApiRequest& request) {
        auto report = news.intel.report(request.param(0), clock.now());
        if (auto* failure = std::get_if<AreaError>(&report))
            return Reply::error(*failure);
        // The report becomes a document only on success, and Reply::ordered keeps to_document's
        // key order.
        return Reply::ordered(intel::to_document(std::get<intel::IntelReport>(report)));
    });

    // Opened from the page in the user's browser, so it carries no token: a story is public.
    r.get("/news/story/{id}", Access::open, [news, &clock](ApiRequest& request) {
        // The lookup is made at the service's clock, so a story the wire does not hold at that
        // time gets a 404.
        const auto story = news.wire.story(request.param(0), clock.now());
        if (!story)
            return Reply::error(not_found("No story by that name."));
        // The rendered page goes out with a content security policy, nosniff and no-referrer
        // headers, since anyone can open this route without a token.
        return Reply::page(std::string(news::story_page_content_type), news::render_story_page(*story),
                           {{"Content-Security-Policy", std::string(news::story_page_policy)},
                            {"X-Content-Type-Options", "nosniff"},
                            {"Referrer-Policy", "no-referrer"}});
    });
}

} // namespace selmora::demo::http
