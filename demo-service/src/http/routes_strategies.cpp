// /api/v1/strategies…: the bot's strategies of the signed-in account, its kinds (the research
// engine's built-in strategies) and evaluating the active ones at once.
#include "bot/practice_connection.hpp"
#include "http/areas.hpp"
#include "quant/strategies.hpp"

#include <charconv>
#include <limits>

namespace selmora::demo::http {
namespace {

// A strategy id from the path; none for text that is not one (answered as not found).
std::optional<bot::Id> strategy_id(const std::string& text) {
    bot::Id id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || id == 0)
        return std::nullopt;
    return id;
}

Reply no_such_strategy() {
    return Reply::error(ErrorKind::not_found, "No such strategy.");
}

bot::StrategyDraft read_draft(FieldReader& in) {
    bot::StrategyDraft d;
    d.name = in.optional_text("name").value_or("");
    d.kind = in.text("kind");
    if (const nlohmann::json* symbols = in.raw("symbols")) {
        if (!symbols->is_array())
            in.add("symbols", "symbols must be a list of tickers.", "list_type");
        else
            for (const auto& s : *symbols) {
                if (!s.is_string()) {
                    in.add("symbols", "symbols must be a list of tickers.", "list_type");
                    break;
                }
                d.symbols.push_back(s.get<std::string>());
            }
    } else {
        in.add("symbols", "Field required: symbols.", "missing");
    }
    if (auto allocation = in.number("allocation_pct", false))
        d.allocation_pct = *allocation;
    if (auto approval = in.optional_text("approval"))
        d.approval = *approval;
    if (const nlohmann::json* params = in.raw("params"); params && !params->is_null()) {
        if (!params->is_object())
            in.add("params", "params must be a record of numbers.", "dict_type");
        else
            for (const auto& [name, value] : params->items()) {
                if (!value.is_number() || name.size() > 40) {
                    in.add("params", "Parameter " + name.substr(0, 40) + " must be a number.", "float_type");
                    break;
                }
                d.params[name] = value.get<double>();
            }
    }
    // Null or the practice connection's own id: the practice account. A number names a broker
    // connection; anything else names none, and the bot refuses it as unavailable.
    if (const nlohmann::json* connection = in.raw("connection_id"); connection && !connection->is_null()) {
        if (connection->is_number_unsigned())
            d.connection_id = connection->get<bot::Id>();
        else if (!(connection->is_string() &&
                   connection->get_ref<const std::string&>() == bot::practice_connection_id))
            d.connection_id = std::numeric_limits<bot::Id>::max();
    }
    return d;
}

} // namespace

nlohmann::json strategy_kinds() {
    nlohmann::json kinds = nlohmann::json::object();
    for (const quant::StrategyDescriptor& d : quant::strategies())
        kinds[d.key] = {{"title", d.title}, {"daily", true}, {"description", d.description}};
    return {{"kinds", kinds},
            {"warning",
             "Every kind decides once a day on completed daily bars and trades at the next session's open. "
             "A backtest is evidence about the past, not a promise: run one for each version before starting "
             "it, and let it trade on the practice account first."}};
}

void register_strategy_routes(Router& r, bot::Bot& bot, const Clock& clock) {
    r.get("/api/v1/strategies/kinds", Access::signed_in,
          [](ApiRequest&) { return Reply::ok(strategy_kinds()); });

    r.get("/api/v1/strategies", Access::signed_in,
          [&bot](ApiRequest& request) { return Reply::ok(bot.strategies(request.who().user_id)); });

    r.post("/api/v1/strategies", Access::signed_in,
           json_body(read_draft, [&bot, &clock](ApiRequest& request, const bot::StrategyDraft& draft) {
               return Reply::from(bot.create_strategy(request.who().user_id, draft, clock.now()), 201);
           }));

    r.post("/api/v1/strategies/run-once", Access::signed_in, [&bot, &clock](ApiRequest& request) {
        return Reply::ok({{"results", bot.run_once(request.who().user_id, clock.now())}});
    });

    r.post("/api/v1/strategies/{id}/pause", Access::signed_in, [&bot](ApiRequest& request) {
        const auto id = strategy_id(request.param(0));
        return id ? Reply::from(bot.pause(request.who().user_id, *id)) : no_such_strategy();
    });

    r.del("/api/v1/strategies/{id}", Access::signed_in, [&bot](ApiRequest& request) {
        const auto id = strategy_id(request.param(0));
        if (!id)
            return no_such_strategy();
        if (auto refusal = bot.remove(request.who().user_id, *id))
            return Reply::error(*refusal);
        return Reply::no_content();
    });
}

} // namespace selmora::demo::http
