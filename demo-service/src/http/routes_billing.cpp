// /api/v1/billing/…: plans, checkout with either provider, confirmation, change of plan, the
// PayPal renewal stop, the card portal, history and invoices; /sandbox/…: the providers' pages,
// which this service serves itself in test mode (opened in the user's browser, so no token: each
// address holds an unguessable id).
#include "http/areas.hpp"

namespace selmora::demo::http {
namespace {

Reply json_or_error(const Result<nlohmann::json>& result) {
    if (const auto* failure = std::get_if<AreaError>(&result))
        return Reply::error(*failure);
    return Reply::ok(std::get<nlohmann::json>(result));
}

Reply page(const billing::Page& served) {
    Reply reply = Reply::page("text/html; charset=utf-8", served.html,
                              {{"Content-Security-Policy", billing::page_policy()},
                               {"X-Content-Type-Options", "nosniff"},
                               {"Referrer-Policy", "no-referrer"},
                               {"Cache-Control", "no-store"}});
    reply.status = served.status;
    return reply;
}

} // namespace

void register_billing_routes(Router& r, billing::Billing& billing) {
    r.get("/api/v1/billing/status", Access::signed_in,
          [&billing](ApiRequest& request) { return Reply::ok(billing.status(request.who().user_id)); });

    for (auto provider : {billing::Provider::stripe, billing::Provider::paypal}) {
        const bool paypal = provider == billing::Provider::paypal;
        const std::string base = paypal ? "/api/v1/billing/paypal" : "/api/v1/billing";
        r.post(base + "/checkout", Access::signed_in,
               json_body([](FieldReader& in) { return in.text("plan"); },
                         [&billing, provider](ApiRequest& request, const std::string& plan) {
                             return json_or_error(billing.checkout(request.who().user_id, provider, plan));
                         }));
        const std::string id_field = paypal ? "subscription_id" : "session_id";
        r.post(base + "/confirm", Access::signed_in,
               json_body([id_field](FieldReader& in) { return in.text(id_field); },
                         [&billing, provider](ApiRequest& request, const std::string& id) {
                             return json_or_error(billing.confirm(request.who().user_id, provider, id));
                         }));
    }

    r.post("/api/v1/billing/change", Access::signed_in,
           json_body([](FieldReader& in) { return in.text("plan"); },
                     [&billing](ApiRequest& request, const std::string& plan) {
                         return json_or_error(billing.change(request.who().user_id, plan));
                     }));
    r.post("/api/v1/billing/paypal/cancel", Access::signed_in, [&billing](ApiRequest& request) {
        return json_or_error(billing.stop_paypal_renewal(request.who().user_id));
    });
    r.post("/api/v1/billing/portal", Access::signed_in,
           [&billing](ApiRequest& request) { return json_or_error(billing.portal(request.who().user_id)); });
    r.get("/api/v1/billing/history", Access::signed_in,
          [&billing](ApiRequest& request) { return Reply::ok(billing.history(request.who().user_id)); });
    r.get("/api/v1/billing/invoices", Access::signed_in, [&billing](ApiRequest& request) {
        return Reply::ok({{"invoices", billing.invoices(request.who().user_id)}});
    });

    r.get("/sandbox/pay/{id}", Access::open,
          [&billing](ApiRequest& request) { return page(billing.pay_page(request.param(0))); });
    r.post("/sandbox/pay/{id}/pay", Access::open,
           [&billing](ApiRequest& request) { return page(billing.pay(request.param(0), true)); });
    r.post("/sandbox/pay/{id}/cancel", Access::open,
           [&billing](ApiRequest& request) { return page(billing.pay(request.param(0), false)); });
    r.get("/sandbox/portal/{token}", Access::open,
          [&billing](ApiRequest& request) { return page(billing.portal_page(request.param(0))); });
    r.post("/sandbox/portal/{token}/cancel", Access::open,
           [&billing](ApiRequest& request) { return page(billing.portal_cancel(request.param(0))); });
    r.get("/sandbox/invoice/{token}", Access::open,
          [&billing](ApiRequest& request) { return page(billing.invoice_page(request.param(0))); });
}

} // namespace selmora::demo::http
