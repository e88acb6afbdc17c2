// /api/v1/strategies…: the bot's strategies of the signed-in account, its kinds (the research
// engine's built-in strategies), evaluating the active ones at once, and the road to real money
// (backtest, readiness, start, permission).
#include "bot/backtest_gate.hpp"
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

// The map's order is the form's order: daily kinds first, in the engine's own list order. Every
// kind of the engine decides on completed daily bars, so none is listed as intraday. Sent as
// ordered JSON, since our writer sorts object keys.
nlohmann::ordered_json strategy_kinds() {
    nlohmann::ordered_json kinds = nlohmann::ordered_json::object();
    for (const quant::StrategyDescriptor& d : quant::strategies())
        kinds[d.key] = {{"title", d.title}, {"daily", true}, {"description", d.description}};
    return {{"kinds", kinds},
            {"warning",
             "Every kind decides once a day on completed daily bars and trades at the next session's open. "
             "A backtest is evidence about the past, not a promise: run one for each version before starting "
             "it, and let it trade on the practice account first."}};
}

void register_strategy_routes(Router& r, const BotServices& services) {
    bot::Bot& bot = services.bot;
    const Clock& clock = services.clock;
    const market::Market& market = services.market;
    const auto catch_up = services.catch_up;

    r.get("/api/v1/strategies/kinds", Access::signed_in,
          [](ApiRequest&) { return Reply::ordered(strategy_kinds()); });

    r.get("/api/v1/strategies", Access::signed_in, [&bot, catch_up](ApiRequest& request) {
        catch_up();
        return Reply::ok(bot.strategies(request.who().user_id));
    });

    r.post("/api/v1/strategies", Access::signed_in,
           json_body(read_draft, [&bot, &clock](ApiRequest& request, const bot::StrategyDraft& draft) {
               return Reply::from(bot.create_strategy(request.who().user_id, draft, clock.now()), 201);
           }));

    r.post("/api/v1/strategies/run-once", Access::signed_in, [&bot, &clock, catch_up](ApiRequest& request) {
        catch_up();
        return Reply::ok(bot.run_once(request.who().user_id, clock.now()));
    });

    // The test runs outside the bot's lock (it reads a year of bars per symbol); a strategy
    // redefined meanwhile keeps no result.
    r.post("/api/v1/strategies/{id}/backtest", Access::signed_in, [&bot, &clock, &market](ApiRequest& request) {
        const auto id = strategy_id(request.param(0));
        if (!id)
            return no_such_strategy();
        const auto found = bot.strategy(request.who().user_id, *id);
        if (const auto* failure = std::get_if<AreaError>(&found))
            return Reply::error(*failure);
        const bot::Strategy& s = std::get<bot::Strategy>(found);
        bot::StrategyBacktest test = bot::strategy_backtest(market, s, clock.now());
        const auto kept = bot.record_backtest(request.who().user_id, *id, test.summary, test.gate, s.version);
        if (const auto* failure = std::get_if<AreaError>(&kept))
            return Reply::error(*failure);
        return Reply::ok({{"summary", test.summary},
                          {"gate", {{"passed", test.gate.passed}, {"reasons", test.gate.reasons}}},
                          {"strategy", std::get<bot::Strategy>(kept)}});
    });

    r.get("/api/v1/strategies/{id}/readiness", Access::signed_in, [&bot, &clock](ApiRequest& request) {
        const auto id = strategy_id(request.param(0));
        return id ? Reply::from(bot.readiness(request.who().user_id, *id, clock.now())) : no_such_strategy();
    });

    r.post("/api/v1/strategies/{id}/activate", Access::signed_in,
           json_body(
               [](FieldReader& in) { return in.boolean("accept_unproven", false).value_or(false); },
               [&bot, &clock](ApiRequest& request, bool accept_unproven) {
                   const auto id = strategy_id(request.param(0));
                   return id ? Reply::from(bot.activate(request.who().user_id, *id, accept_unproven, clock.now()))
                             : no_such_strategy();
               }));

    r.post("/api/v1/strategies/{id}/approval", Access::signed_in,
           json_body([](FieldReader& in) { return in.text("mode"); },
                     [&bot](ApiRequest& request, const std::string& mode) {
                         const auto id = strategy_id(request.param(0));
                         return id ? Reply::from(bot.set_approval(request.who().user_id, *id, mode))
                                   : no_such_strategy();
                     }));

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
