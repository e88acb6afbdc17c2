// Plans and payments through the sandbox providers this service plays.
#include "service_fixture.hpp"

#include <atomic>
#include <vector>

namespace selmora::demo::testing {
namespace {

// Each test starts signed in as the free account, keeps its bearer token in `access`, and reaches
// billing routes through api, which prefixes "/api/v1/billing" and attaches that token.
class Billing : public ServiceTest {
  public:
    void SetUp() override {
        ServiceTest::SetUp();
        // The token comes from the sign-in answer's "access_token" field; a test that moves the
        // service clock signs in again and overwrites it.
        access = sign_in(free_email, free_password)["access_token"].get<std::string>();
    }
    Answer api(const std::string& method, const std::string& path, const json& body = nullptr) {
        return call(method, "/api/v1/billing" + path, body, bearer(access));
    }
    // The payment page's own address, without the origin.
    static std::string page_path(const json& checkout) {
        const std::string url = checkout["url"];
        // Keeps everything from the first "/sandbox/" on, so an absolute URL ending in
        // "/sandbox/pay/<id>" becomes a path the fixture's client can request; a URL without
        // "/sandbox/" makes find return npos and substr throw std::out_of_range.
        return url.substr(url.find("/sandbox/"));
    }
    // Presses a button of the sandbox page as the browser does.
    Answer press(const json& checkout, const std::string& button) { return press_page(page_path(checkout), button); }
    // Reads the account as the service reports it, outside the billing prefix, so plan and feature
    // changes can be checked where the rest of the app sees them.
    json me() { return call("GET", "/api/v1/me", nullptr, bearer(access)).body; }
    std::string access;
};

TEST_F(Billing, CardCheckoutPaysOnceHoweverManyConfirmsRace) {
    Answer checkout = api("POST", "/checkout", {{"plan", "ultra"}});
    ASSERT_EQ(checkout.status, 200) << checkout.body.dump();
    const std::string id = checkout.body["id"];
    // Confirming before any button is pressed must answer "pending", not fail, and must not touch
    // the plan.
    EXPECT_EQ(api("POST", "/confirm", {{"session_id", id}}).body["status"], "pending");
    EXPECT_EQ(me()["plan"], "free") << "nothing changes before the provider says paid";

    // The page: plain HTML under a policy that admits no script and posts only back here.
    auto page = client->Get(page_path(checkout.body));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The page is checked three ways: no script tag, a Pay button, and a policy that blocks
    // everything by default, lets forms post only to the same origin, and names no script source.
    EXPECT_EQ(page->body.find("<script"), std::string::npos);
    EXPECT_NE(page->body.find(">Pay</button>"), std::string::npos);
    const std::string policy = page->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("form-action 'self'"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("script-src"), std::string::npos) << policy;

    // Pay is pressed once before the race, so every racing confirm finds a paid session; the race
    // then tests only that the upgrade and its records happen once.
    ASSERT_EQ(press(checkout.body, "pay").status, 200);
    std::atomic<int> paid{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i)
        racers.emplace_back([&] {
            // Each thread opens its own connection, so the eight confirms can reach the server at
            // the same time instead of queueing on the fixture's client.
            httplib::Client own("127.0.0.1", port);
            auto r = own.Post("/api/v1/billing/confirm", bearer(access), json{{"session_id", id}}.dump(),
                              "application/json");
            // A failed request (null r) or any answer other than 200 with "paid" is not counted,
            // so the later expectation of 8 also demands that every racer got through.
            if (r && r->status == 200 && json::parse(r->body)["status"] == "paid")
                ++paid;
        });
    for (auto& t : racers)
        t.join();
    EXPECT_EQ(paid.load(), 8);
    EXPECT_EQ(me()["plan"], "ultra");
    EXPECT_EQ(me()["features"]["monte_carlo"], true) << "features follow the plan at once";

    // One subscription, one payment, one invoice of the same amount.
    Answer history = api("GET", "/history");
    // started counts "checkout.confirmed" events (the bool from == adds 0 or 1); received counts
    // "invoice.paid" events and sums their cents.
    int started = 0, received = 0;
    std::int64_t received_cents = 0;
    for (const auto& e : history.body) {
        started += e["kind"] == "checkout.confirmed";
        if (e["kind"] == "invoice.paid") {
            ++received;
            received_cents += e["amount_cents"].get<std::int64_t>();
        }
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(received, 1);
    Answer invoices = api("GET", "/invoices");
    ASSERT_EQ(invoices.body["invoices"].size(), 1u);
    // The single invoice must match the history's paid total, and that total must be 9900 cents
    // for ultra.
    EXPECT_EQ(invoices.body["invoices"][0]["amount_paid_cents"], received_cents);
    EXPECT_EQ(received_cents, 9900);
    // Same cut at "/sandbox/" as page_path, applied to the invoice URL; the invoice page itself
    // must be served.
    auto invoice = client->Get(invoices.body["invoices"][0]["url"].get<std::string>().substr(
        invoices.body["invoices"][0]["url"].get<std::string>().find("/sandbox/")));
    ASSERT_TRUE(invoice);
    EXPECT_EQ(invoice->status, 200);

    Answer status = api("GET", "/status");
    EXPECT_EQ(status.body["plan"], "ultra");
    // A card checkout records the provider as "stripe", so the status allows managing the card
    // subscription but not PayPal cancellation.
    EXPECT_EQ(status.body["provider"], "stripe");
    EXPECT_EQ(status.body["can_manage"], true);
    EXPECT_EQ(status.body["can_cancel_paypal"], false);
}

// Cancel is pressed before pay on a PayPal page: the later press still answers 200, but confirm
// reports "failed" with a detail string and the plan stays free in both views.
TEST_F(Billing, CancelledCheckoutNeverUpgrades) {
    Answer checkout = api("POST", "/paypal/checkout", {{"plan", "max"}});
    ASSERT_EQ(checkout.status, 200);
    ASSERT_EQ(press(checkout.body, "cancel").status, 200);
    EXPECT_EQ(press(checkout.body, "pay").status, 200) << "the page answers, but the first button decided";
    Answer confirm = api("POST", "/paypal/confirm", {{"subscription_id", checkout.body["id"]}});
    EXPECT_EQ(confirm.body["status"], "failed");
    EXPECT_TRUE(confirm.body["detail"].is_string());
    EXPECT_EQ(me()["plan"], "free");
    EXPECT_EQ(api("GET", "/status").body["plan"], "free");
    // A checkout of another account, or through the other provider, is not found.
    EXPECT_EQ(api("POST", "/confirm", {{"session_id", checkout.body["id"]}}).status, 404);
}

TEST_F(Billing, ChangeOfPlanAndStoppingPayPalRenewal) {
    // With no paid subscription yet, a plan change answers 400.
    EXPECT_EQ(api("POST", "/change", {{"plan", "max"}}).status, 400) << "nothing to change yet";
    Answer checkout = api("POST", "/paypal/checkout", {{"plan", "pro"}});
    press(checkout.body, "pay");
    ASSERT_EQ(api("POST", "/paypal/confirm", {{"subscription_id", checkout.body["id"]}}).body["status"], "paid");

    // PayPal asks the buyer to approve the new price; the plan changes once that page is approved.
    Answer change = api("POST", "/change", {{"plan", "max"}});
    ASSERT_TRUE(change.body.contains("url") && change.body.contains("id")) << change.body.dump();
    EXPECT_EQ(me()["plan"], "pro");
    press(change.body, "pay");
    Answer confirmed = api("POST", "/paypal/confirm", {{"subscription_id", change.body["id"]}});
    EXPECT_EQ(confirmed.body["status"], "paid");
    EXPECT_EQ(confirmed.body["plan"], "max");

    // Stopping renewal answers with the period end as a string; after it, PayPal cancellation is
    // no longer offered but the paid plan stays.
    Answer stop = api("POST", "/paypal/cancel");
    ASSERT_EQ(stop.status, 200);
    EXPECT_TRUE(stop.body["active_until"].is_string());
    Answer status = api("GET", "/status");
    EXPECT_EQ(status.body["can_cancel_paypal"], false);
    EXPECT_EQ(status.body["plan"], "max") << "the plan stays until the period ends";
    // Moving the service clock 31 days passes that period end; after signing in again, both status
    // and me report free.
    service->clock().advance(std::chrono::days(31));
    access = sign_in(free_email, free_password)["access_token"].get<std::string>();
    EXPECT_EQ(api("GET", "/status").body["plan"], "free");
    EXPECT_EQ(me()["plan"], "free");
}

TEST_F(Billing, CardChangeIsImmediateAndProvidersCanBeSwitchedOff) {
    Answer checkout = api("POST", "/checkout", {{"plan", "max"}});
    press(checkout.body, "pay");
    api("POST", "/confirm", {{"session_id", checkout.body["id"]}});
    // A card change answers "changed" and applies immediately, unlike the PayPal path.
    Answer change = api("POST", "/change", {{"plan", "pro"}});
    EXPECT_EQ(change.body["status"], "changed");
    EXPECT_EQ(me()["plan"], "pro");
    Answer portal = api("POST", "/portal");
    ASSERT_EQ(portal.status, 200);
    auto page = client->Get(portal.body["url"].get<std::string>().substr(portal.body["url"].get<std::string>().find("/sandbox/")));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    // The dev route is called without the bearer token; it switches both providers off, which
    // status then reports as unconfigured.
    ASSERT_EQ(call("POST", "/api/v1/dev/billing", {{"card", false}, {"paypal", false}}).status, 200);
    Answer status = api("GET", "/status");
    EXPECT_EQ(status.body["configured"], false);
    EXPECT_EQ(status.body["paypal"]["configured"], false);
    // With providers off, a known plan answers 400 while the unknown plan "gold" answers 422, so
    // plan validation gives its own status.
    EXPECT_EQ(api("POST", "/checkout", {{"plan", "ultra"}}).status, 400);
    EXPECT_EQ(api("POST", "/checkout", {{"plan", "gold"}}).status, 422);
}

TEST_F(Billing, AnOlderCheckoutCannotBePaidOnceANewerOneIsOpenAndReadsNeverChangeThePlan) {
    // The card checkout is opened first; opening the PayPal one afterwards closes it, so even
    // after its pay press, confirming it answers "failed".
    Answer ultra = api("POST", "/checkout", {{"plan", "ultra"}});
    Answer pro = api("POST", "/paypal/checkout", {{"plan", "pro"}});
    ASSERT_EQ(pro.status, 200);
    EXPECT_EQ(press(ultra.body, "pay").status, 200);
    press(pro.body, "pay");
    EXPECT_EQ(api("POST", "/confirm", {{"session_id", ultra.body["id"]}}).body["status"], "failed")
        << "the newer checkout closed it";
    EXPECT_EQ(me()["plan"], "free") << "paid, but not confirmed yet";
    // Three rounds of status and history reads must leave the paid-but-unconfirmed PayPal checkout
    // unapplied; only its confirm applies pro.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(api("GET", "/status").body["plan"], "free");
        api("GET", "/history");
    }
    EXPECT_EQ(me()["plan"], "free") << "reads change nothing";
    EXPECT_EQ(api("POST", "/paypal/confirm", {{"subscription_id", pro.body["id"]}}).body["plan"], "pro");
    EXPECT_EQ(api("GET", "/status").body["plan"], "pro");
    // The closed card checkout left no invoice, even though its page accepted a pay press.
    EXPECT_TRUE(api("GET", "/invoices").body["invoices"].empty()) << "no card invoice for the closed checkout";
}

TEST_F(Billing, ParallelCheckoutsLeaveOnePageThatTakesMoney) {
    std::vector<std::string> ids(6);
    std::vector<std::thread> racers;
    for (std::size_t i = 0; i < ids.size(); ++i)
        racers.emplace_back([&, i] {
            httplib::Client own("127.0.0.1", port);
            auto r = own.Post("/api/v1/billing/checkout", bearer(access), json{{"plan", "max"}}.dump(), "application/json");
            if (r && r->status == 200)
                ids[i] = json::parse(r->body)["id"];
        });
    for (auto& t : racers)
        t.join();
    int paid = 0;
    for (const std::string& id : ids) {
        // A racer whose request failed leaves an empty id, which stops the test here.
        ASSERT_FALSE(id.empty());
        // Only ids were kept, so the page path is rebuilt as "/sandbox/pay/<id>"; press only uses
        // the part from "/sandbox/" on.
        press(json{{"url", "/sandbox/pay/" + id}}, "pay");
        paid += api("POST", "/confirm", {{"session_id", id}}).body["status"] == "paid";
    }
    // Of six concurrent max checkouts, pressing pay and confirming each in turn must give exactly
    // one "paid" and one invoice.
    EXPECT_EQ(paid, 1);
    EXPECT_EQ(api("GET", "/invoices").body["invoices"].size(), 1u);
}

TEST_F(Billing, PaidCheckoutsApplyInTheOrderPaidAndASecondPaymentForThePlanIsRefunded) {
    // Two checkouts for max, each paid before the other was opened or confirmed.
    Answer first = api("POST", "/checkout", {{"plan", "max"}});
    // Both max checkouts are paid before either is confirmed, so neither is closed by the other
    // being opened later.
    press(first.body, "pay");
    Answer second = api("POST", "/checkout", {{"plan", "max"}});
    press(second.body, "pay");
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i)
        racers.emplace_back([&, i] {
            httplib::Client own("127.0.0.1", port);
            // Odd i confirms first and even i confirms second, so each checkout gets four
            // concurrent confirms.
            const json& which = i % 2 ? first.body : second.body;
            own.Post("/api/v1/billing/confirm", bearer(access), json{{"session_id", which["id"]}}.dump(),
                     "application/json");
        });
    for (auto& t : racers)
        t.join();
    EXPECT_EQ(me()["plan"], "max");
    std::int64_t charged = 0, refunded = 0;
    for (const auto& e : api("GET", "/history").body) {
        if (e["kind"] == "invoice.paid")
            charged += e["amount_cents"].get<std::int64_t>();
        if (e["kind"] == "refund.issued")
            refunded += e["amount_cents"].get<std::int64_t>();
    }
    // The max price shows once as "invoice.paid" with 4900; the duplicate payment shows only as
    // "refund.issued" with a negative amount, and just one invoice exists.
    EXPECT_EQ(charged, 4900);
    EXPECT_EQ(refunded, -4900) << "the second payment is shown as refunded";
    EXPECT_EQ(api("GET", "/invoices").body["invoices"].size(), 1u);

    // In the order paid, not the order confirmed: ultra paid before pro ends on pro.
    Answer ultra = api("POST", "/checkout", {{"plan", "ultra"}});
    press(ultra.body, "pay");
    Answer pro = api("POST", "/paypal/checkout", {{"plan", "pro"}});
    press(pro.body, "pay");
    EXPECT_EQ(api("POST", "/paypal/confirm", {{"subscription_id", pro.body["id"]}}).body["plan"], "pro");
    EXPECT_EQ(api("POST", "/confirm", {{"session_id", ultra.body["id"]}}).body["plan"], "pro");
    EXPECT_EQ(api("GET", "/status").body["plan"], "pro");
}

} // namespace
} // namespace selmora::demo::testing
