// /api/v1/sim/…: the operators' Sim Lab. Runs are pure functions of their body, so the service
// keeps nothing; each call makes its market afresh (a run of 12 stocks over 4 years is a few
// milliseconds of work).
#include "http/areas.hpp"
#include "sim/lab.hpp"

namespace selmora::demo::http {
namespace {

// Operators only: the account is read afresh, so a revoked operator is refused at once.
std::optional<Reply> refuse_non_operator(const auth::Accounts& accounts, const ApiRequest& request) {
    const auto me = accounts.me(request.who().user_id);
    if (!me)
        return Reply::error(ErrorKind::unauthenticated, "Not authenticated: the account no longer exists.");
    if (!me->is_admin)
        return Reply::error(ErrorKind::forbidden, "The Sim Lab is for operator accounts only.");
    return std::nullopt;
}

// The operator check comes before the body is read, so that nobody else learns even the bounds.
template <class Answer> Handler sim_call(const auth::Accounts& accounts, bool with_symbol, Answer answer) {
    return [&accounts, with_symbol, answer](ApiRequest& request) -> Reply {
        if (auto refusal = refuse_non_operator(accounts, request))
            return std::move(*refusal);
        auto body = request.json();
        if (const auto* failure = std::get_if<AreaError>(&body))
            return Reply::error(*failure);
        auto parsed = sim::parse_sim_request(std::get<nlohmann::json>(body), with_symbol);
        if (const auto* failure = std::get_if<AreaError>(&parsed))
            return Reply::error(*failure);
        const auto& fields = std::get<sim::SimRequest>(parsed);
        return answer(fields, sim::simulate(fields));
    };
}

} // namespace

void register_sim_routes(Router& r, const auth::Accounts& accounts) {
    r.post("/api/v1/sim/run", Access::signed_in,
           sim_call(accounts, false, [](const sim::SimRequest& request, const sim::SimRun& run) {
               return Reply::ok(sim::run_document(request, run));
           }));
    r.post("/api/v1/sim/chart", Access::signed_in,
           sim_call(accounts, true, [](const sim::SimRequest& request, const sim::SimRun& run) {
               return Reply::from(sim::chart_document(request, run));
           }));
}

} // namespace selmora::demo::http
