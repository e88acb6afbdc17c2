// /api/v1/quant/…: the research engine over the simulated market at the service's clock. What each
// account may run follows its plan's `features`, read afresh on every call so a plan change applies
// at once.
#include "http/areas.hpp"

#include <charconv>

namespace selmora::demo::http {
namespace {

// The account's plan, or the 401 of an account that no longer exists.
Result<auth::Features> features_of(const auth::Accounts& accounts, const ApiRequest& request) {
    const auto me = accounts.me(request.who().user_id);
    if (!me)
        return area_error(ErrorKind::unauthenticated, "Not authenticated: the account no longer exists.");
    return auth::features_for(me->plan);
}

// `paths` as sent; a missing one is the page's 1000, and anything that is not a whole number is
// passed on as out of bounds so the engine refuses it after the plan's checks, in one wording.
long long paths_of(const ApiRequest& request) {
    const auto text = request.query("paths");
    if (!text)
        return 1000;
    long long value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size())
        return -1;
    return value;
}

// A research call with the account's plan limits; `run` answers the engine's result.
template <class Run> Handler with_plan(const auth::Accounts& accounts, Run run) {
    return [&accounts, run = std::move(run)](ApiRequest& request) -> Reply {
        const auto features = features_of(accounts, request);
        if (const auto* failure = std::get_if<AreaError>(&features))
            return Reply::error(*failure);
        const auth::Features& f = std::get<auth::Features>(features);
        return Reply::from(run(request, f, quant::plan_limits(f)));
    };
}

// POST calls with a JSON body: a malformed body is the usual 422 list.
template <class Run> Handler with_body(const auth::Accounts& accounts, Run run) {
    return with_plan(accounts,
                     [run = std::move(run)](ApiRequest& request, const auth::Features&,
                                            const quant::PlanLimits& plan) -> Result<nlohmann::json> {
                         auto body = request.json();
                         if (const auto* failure = std::get_if<AreaError>(&body))
                             return *failure;
                         return run(request, std::get<nlohmann::json>(body), plan);
                     });
}

} // namespace

void register_quant_routes(Router& r, const quant::Engine& engine, const auth::Accounts& accounts,
                           const Clock& clock, AnalysisLog log_analysis) {
    r.get("/api/v1/quant/strategies", Access::signed_in,
          [&engine](ApiRequest&) { return Reply::ok(engine.strategies()); });

    r.get("/api/v1/quant/analyze/{symbol}", Access::signed_in,
          with_plan(accounts, [&, log_analysis](ApiRequest& request, const auth::Features& f,
                                                const quant::PlanLimits&) {
              auto report = engine.analyze(request.param(0), f.advanced_stats, clock.now());
              if (const auto* answer = std::get_if<nlohmann::json>(&report); answer && log_analysis)
                  log_analysis(request.who().user_id, *answer);
              return report;
          }));

    r.post("/api/v1/quant/backtest", Access::signed_in,
           with_body(accounts, [&](ApiRequest&, const nlohmann::json& body, const quant::PlanLimits& plan) {
               return engine.backtest(body, plan, clock.now());
           }));

    r.post("/api/v1/quant/walk-forward", Access::signed_in,
           with_body(accounts, [&](ApiRequest&, const nlohmann::json& body, const quant::PlanLimits& plan) {
               return engine.walk_forward(body, plan, clock.now());
           }));

    r.post("/api/v1/quant/compare", Access::signed_in,
           with_body(accounts, [&](ApiRequest&, const nlohmann::json& body, const quant::PlanLimits& plan) {
               return engine.compare(body, plan, clock.now());
           }));

    r.post("/api/v1/quant/monte-carlo", Access::signed_in,
           with_body(accounts,
                     [&](ApiRequest& request, const nlohmann::json& body, const quant::PlanLimits& plan) {
                         return engine.monte_carlo(body, paths_of(request), plan, clock.now());
                     }));

    r.get("/api/v1/quant/correlation", Access::signed_in,
          with_plan(accounts, [&](ApiRequest& request, const auth::Features&, const quant::PlanLimits& plan) {
              return engine.correlation(request.query("symbols").value_or(""),
                                        request.query("range").value_or("1y"), plan, clock.now());
          }));
}

} // namespace selmora::demo::http
