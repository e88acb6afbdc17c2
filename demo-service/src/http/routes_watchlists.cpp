// /api/v1/watchlists…: the account's stored watchlists, as many as its plan allows.
#include "common/query_refusal.hpp"
#include "http/areas.hpp"

#include <charconv>

namespace selmora::demo::http {

// Each lambda captures by reference, so book, accounts and clock must outlive the router; all
// three routes need a signed-in caller.
void register_watchlists_routes(Router& r, watchlists::Book& book, const auth::Accounts& accounts,
                                const Clock& clock) {
    r.get("/api/v1/watchlists", Access::signed_in,
          [&](ApiRequest& request) { return Reply::ok(book.list(request.who().user_id)); });

    r.post("/api/v1/watchlists", Access::signed_in,
           json_body([](const nlohmann::json& body) { return watchlists::parse_new_watchlist(body); },
                     [&](ApiRequest& request, const watchlists::NewWatchlist& list) {
                         const auto me = accounts.me(request.who().user_id);
                         if (!me)
                             return Reply::error(ErrorKind::unauthenticated, "Not authenticated.");
                         // The cap comes from the caller's current plan, read again on each create
                         // and passed to book.create; an account that me() no longer finds gets
                         // 401 before anything is written.
                         const int limit = auth::features_for(me->plan).max_watchlists;
                         return Reply::from(book.create(request.who().user_id, list, limit,
                                                        format_iso_datetime(clock.now())),
                                            201);
                     }));

    r.del("/api/v1/watchlists/{id}", Access::signed_in, [&](ApiRequest& request) {
        const std::string& text = request.param(0);
        std::int64_t id = 0;
        // The whole segment must parse as a decimal int64: "12" passes, while "", "12x", "+5" or a
        // value past the int64 range fail and get the same 404 as an id that remove() declines.
        const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (problem != std::errc() || end != text.data() + text.size() ||
            !book.remove(request.who().user_id, id))
            return Reply::error(not_found("No watchlist by that id."));
        return Reply::no_content();
    });
}

} // namespace selmora::demo::http
