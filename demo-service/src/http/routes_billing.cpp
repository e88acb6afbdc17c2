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
                               // Same-origin posts of the pages' own forms then carry their real
                               // Origin rather than "null"; other sites still learn nothing.
                               {"Referrer-Policy", "same-origin"},
                               {"Cache-Control", "no-store"}});
    reply.status = served.status;
    return reply;
}

// A button of a served page, as a browser posts it from that page: `Sec-Fetch-Site` says
// same-origin, or `Origin` is this service as the browser reached it. A client that sends
// neither (no browser) still needs the page's form token.
bool from_own_page(const ApiRequest& request) {
    const std::string fetch_site = request.header("Sec-Fetch-Site");
    if (!fetch_site.empty())
        return fetch_site == "same-origin";
    const std::string origin = request.header("Origin");
    if (origin.empty())
        return true;
    const std::string host = request.header("Host");
    return !host.empty() && (origin == "http://" + host || origin == "https://" + host);
}

// The `form_token` field of an urlencoded form body (tokens are URL-safe: no decoding needed).
std::string form_token(const ApiRequest& request) {
    std::string_view body = request.body();
    while (!body.empty()) {
        const auto amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        if (pair.starts_with("form_token="))
            return std::string(pair.substr(11));
        if (amp == std::string_view::npos)
            break;
        body.remove_prefix(amp + 1);
    }
    return {};
}

Reply not_from_own_page() {
    return page(billing::Page{403, "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Not "
                                   "accepted</title></head><body><p>This form was sent from another website and was "
                                   "not accepted.</p></body></html>\n"});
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
    for (const bool paid : {true, false})
        r.post(paid ? "/sandbox/pay/{id}/pay" : "/sandbox/pay/{id}/cancel", Access::open,
               [&billing, paid](ApiRequest& request) {
                   if (!from_own_page(request))
                       return not_from_own_page();
                   return page(billing.pay(request.param(0), paid, form_token(request)));
               });
    r.get("/sandbox/portal/{token}", Access::open,
          [&billing](ApiRequest& request) { return page(billing.portal_page(request.param(0))); });
    r.post("/sandbox/portal/{token}/cancel", Access::open, [&billing](ApiRequest& request) {
        if (!from_own_page(request))
            return not_from_own_page();
        return page(billing.portal_cancel(request.param(0), form_token(request)));
    });
    r.get("/sandbox/invoice/{token}", Access::open,
          [&billing](ApiRequest& request) { return page(billing.invoice_page(request.param(0))); });
}

} // namespace selmora::demo::http
