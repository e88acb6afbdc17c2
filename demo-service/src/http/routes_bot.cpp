// What the bot did and what waits on the user: /api/v1/approvals…, /api/v1/quant/decisions,
// /api/v1/quant/performance, /api/v1/quant/engine, /api/v1/trading/execution-quality and
// /api/v1/research/track-record. Every read first lets the bot catch up on the sessions that
// closed since it last ran, so a moved development clock shows at once.
#include "bot/performance.hpp"
#include "http/areas.hpp"

#include <charconv>

namespace selmora::demo::http {
namespace {

// The whole text must be decimal digits that fit bot::Id, and 0 is refused. For example, "12"
// gives 12, while "12a", "" and "0" all give nullopt.
std::optional<bot::Id> record_id(const std::string& text) {
    bot::Id id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || id == 0)
        return std::nullopt;
    return id;
}

// `days` of the execution-quality call: 30 when absent, held to 1…365.
Result<int> days_of(const ApiRequest& request) {
    // An absent days means 30. A present but empty value fails from_chars and is refused.
    const auto text = request.query("days");
    if (!text)
        return 30;
    int value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // Trailing text, a value out of int range, and values outside 1…365 all produce one field
    // issue on query.days with the code int_parsing. For example, "90" passes, while "0" and "366"
    // do not.
    if (error != std::errc() || end != text->data() + text->size() || value < 1 || value > 365)
        return invalid_input(nlohmann::json::array(
            {field_issue({"query", "days"}, "days must be a whole number from 1 to 365", "int_parsing")}));
    return value;
}

} // namespace

void register_bot_routes(Router& r, const BotServices& services) {
    bot::Bot& bot = services.bot;
    const Clock& clock = services.clock;
    // catch_up is copied into each handler. The reads call it before answering, so results include
    // the sessions closed since the bot last ran.
    const auto catch_up = services.catch_up;

    r.get("/api/v1/approvals", Access::signed_in, [&bot, &clock, catch_up](ApiRequest& request) {
        catch_up();
        return Reply::ok(bot.approvals(request.who().user_id, clock.now()));
    });

    // One loop registers both answer routes. `approve` is copied into each handler: true for
    // /approve and false for /reject.
    for (const bool approve : {true, false})
        r.post(std::string("/api/v1/approvals/{id}/") + (approve ? "approve" : "reject"), Access::signed_in,
               [&bot, &clock, approve](ApiRequest& request) {
                   const auto id = record_id(request.param(0));
                   // A malformed id is reported as not found, the same reply as an unknown id,
                   // rather than as invalid input.
                   if (!id)
                       return Reply::error(ErrorKind::not_found, "No such approval request.");
                   // The answer route does not call catch_up. The bot's Result goes straight out
                   // through Reply::from.
                   return Reply::from(bot.answer(request.who().user_id, *id, approve, clock.now()));
               });

    r.get("/api/v1/quant/decisions", Access::signed_in, [&bot, catch_up](ApiRequest& request) {
        // limit is checked before catch_up, so a bad limit returns its error without making the
        // bot run.
        const auto limit = bot::parse_decision_limit(request.query("limit"));
        if (const auto* failure = std::get_if<AreaError>(&limit))
            return Reply::error(*failure);
        catch_up();
        // The page asks for the same log over and over: its text is kept until a decision changes.
        return Reply::shared("application/json",
                             bot.decisions_text(request.who().user_id, std::get<std::size_t>(limit)));
    });

    r.get("/api/v1/quant/performance", Access::signed_in, [&bot, &clock, catch_up](ApiRequest& request) {
        catch_up();
        return Reply::ok(bot.performance(request.who().user_id, clock.now()));
    });

    r.get("/api/v1/trading/execution-quality", Access::signed_in,
          [&bot, &clock, catch_up](ApiRequest& request) {
              // The same order as decisions: days is validated first, so a bad value never
              // triggers catch_up.
              const auto days = days_of(request);
              if (const auto* failure = std::get_if<AreaError>(&days))
                  return Reply::error(*failure);
              catch_up();
              return Reply::ok(bot.execution_quality(request.who().user_id, clock.now(), std::get<int>(days)));
          });

    // This handler captures the whole BotServices by value and reaches bot, clock, market and the
    // other callbacks through that copy.
    r.get("/api/v1/quant/engine", Access::signed_in, [services](ApiRequest& request) {
        services.catch_up();
        nlohmann::json active = nlohmann::json::array();
        for (const bot::Strategy& s : services.bot.active_strategies(request.who().user_id))
            active.push_back({{"id", s.id}, {"name", s.name}, {"kind", s.kind}, {"approval", s.approval}});
        const TimePoint now = services.clock.now();
        const auto last = services.last_evaluated();
        // The market feed is late when the index has no bar for the last completed session.
        const auto recent = services.market.daily_bars("SPY", now, bot::last_completed_session(now) - 7);
        // A failed or empty fetch also reads as degraded. Only market_data's status is computed
        // here; research_engine and news are always reported ok.
        const bool feed_ok = recent && !recent->empty() && recent->back().day == bot::last_completed_session(now);
        return Reply::ok({{"active_strategies", std::move(active)},
                          {"providers",
                           {{"market_data", {{"status", feed_ok ? "ok" : "degraded"}}},
                            {"research_engine", {{"status", "ok"}}},
                            {"news", {{"status", "ok"}}}}},
                          {"global_halt", services.global_halt()},
                          {"last_evaluated_session", last ? nlohmann::json(market::format_date(*last))
                                                          : nlohmann::json(nullptr)}});
    });

    r.get("/api/v1/research/track-record", Access::signed_in, [services](ApiRequest& request) {
        // Unlike the other reads in this file, track-record does not call catch_up first.
        return Reply::ok(services.track_record(request.who().user_id, services.clock.now()));
    });
}

} // namespace selmora::demo::http
