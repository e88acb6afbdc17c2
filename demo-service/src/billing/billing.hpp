#pragma once
// Subscriptions and payments, with both payment providers played by this service in their
// test/sandbox modes: a checkout is a payment page the service itself serves ("Pay" / "Cancel"),
// and confirming asks what that page recorded. Plans change only on a paid checkout, once. The
// history and invoices are read from the stored payments. No HTTP here; pages are plain HTML.
#include "auth/plans.hpp"
#include "common/area_error.hpp"
#include "common/clock.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace selmora::demo::store {
class Store;
}

namespace selmora::demo::billing {

enum class Provider { stripe, paypal };

// What the service is set up for; a development switch turns each off to try "not set up".
struct ProviderSetup {
    bool card = true;
    bool paypal = true;
};

// What the operator has set up for a provider: its mode and its id of each paid plan ("pro" …).
struct ProviderKeys {
    std::string mode;
    std::map<std::string, std::string> plan_ids;
};

struct Hooks {
    std::function<auth::Plan(std::uint64_t)> plan_of;
    std::function<void(std::uint64_t, auth::Plan)> set_plan;
    // The operator's stored configuration of a provider; none when no keys are stored. With keys,
    // the provider runs in their mode and sells only the plans that have an id.
    std::function<std::optional<ProviderKeys>(Provider)> keys;
    // Without stored keys, the sandbox plays the provider in test mode (a development service),
    // or the provider is not set up.
    bool keyless_sandbox = true;
};

struct Event {
    std::string at;
    std::string kind;
    std::string note;
    std::int64_t amount_cents = 0;
    std::string currency;
    std::string provider;
};
void to_json(nlohmann::json& out, const Event& event);

struct Invoice {
    std::string number;
    std::string status;
    std::int64_t amount_paid_cents = 0;
    std::string currency;
    std::string url;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Invoice, number, status, amount_paid_cents, currency, url)

// A served page: its HTML; absent when the page does not exist.
struct Page {
    int status = 200;
    std::string html;
};
// The policy of every served page: no script, styles by hash, forms back to this service only.
std::string page_policy();

inline constexpr int period_days = 30;

class Billing {
  public:
    Billing(store::Store& store, const Clock& clock, Hooks hooks);

    // Where the pages are reached ("http://127.0.0.1:8000"); set once the service is bound.
    void set_origin(std::string origin);
    void set_setup(ProviderSetup setup);
    ProviderSetup setup() const;

    nlohmann::json status(std::uint64_t user_id);
    // {url, id} of a new payment page.
    Result<nlohmann::json> checkout(std::uint64_t user_id, Provider provider, const std::string& plan);
    // {status: "pending" | "paid" | "failed", plan, detail?}
    Result<nlohmann::json> confirm(std::uint64_t user_id, Provider provider, const std::string& id);
    // {status: "changed"} or {url, id} (PayPal asks the buyer to approve the new price).
    Result<nlohmann::json> change(std::uint64_t user_id, const std::string& plan);
    Result<nlohmann::json> stop_paypal_renewal(std::uint64_t user_id);
    Result<nlohmann::json> portal(std::uint64_t user_id);
    std::vector<Event> history(std::uint64_t user_id) const; // newest first
    std::vector<Invoice> invoices(std::uint64_t user_id) const;
    // The operator's figures from the stored subscriptions and payments: {users, subscribers,
    // mrr_usd, past_due, lapsed_or_cancelled, churn_30d, last_30_days, revenue_by_month, note}.
    // `plans` holds every account's plan.
    nlohmann::json metrics(const std::vector<auth::Plan>& plans);

    // The served pages: a checkout's payment page and its two buttons, the card portal, an invoice.
    // Each form carries a token of its page (`form_token`); a button's post without the right one
    // is refused (403) and changes nothing.
    Page pay_page(const std::string& id) const;
    Page pay(const std::string& id, bool paid, std::string_view form_token);
    Page portal_page(const std::string& token) const;
    Page portal_cancel(const std::string& token, std::string_view form_token);
    Page invoice_page(const std::string& token) const;

  private:
    enum class State { pending, paid, failed };
    struct Checkout {
        std::string id;
        std::uint64_t user_id = 0;
        Provider provider = Provider::stripe;
        auth::Plan plan = auth::Plan::pro;
        bool change = false; // a PayPal change of plan rather than a new subscription
        State state = State::pending;
        bool applied = false;
        TimePoint created;
        std::uint64_t paid_order = 0; // 1, 2, … in the order the pages were paid; 0 while unpaid
    };
    struct Subscription {
        auth::Plan plan = auth::Plan::free;
        Provider provider = Provider::stripe;
        std::string provider_id;
        TimePoint period_end;
        bool renewal_stopped = false;
        bool past_due = false;
    };
    struct StoredInvoice {
        std::uint64_t user_id = 0;
        std::string token;
        Invoice invoice;
        std::string plan;
        std::string at;
    };
    struct PortalSession {
        std::uint64_t user_id = 0;
        TimePoint expires;
    };

    // How a provider is offered now: set up or not, its mode, and the plans it sells.
    struct Offer {
        bool configured = false;
        std::string mode;
        std::map<std::string, bool> plans;
    };
    Offer offer(Provider provider) const; // with m_mutex held
    void settle(std::uint64_t user_id, TimePoint now); // with m_mutex held
    void apply(Checkout& checkout, TimePoint now);     // with m_mutex held
    void cancel_open_checkouts(std::uint64_t user_id); // with m_mutex held
    void add_event(std::uint64_t user_id, TimePoint at, std::string kind, std::string note, std::int64_t cents,
                   Provider provider);
    void add_invoice(std::uint64_t user_id, TimePoint at, std::int64_t cents, auth::Plan plan);
    void save_subscription(std::uint64_t user_id);
    void save_checkout(const Checkout& checkout);
    std::string form_token(std::string_view page) const;
    bool form_token_matches(std::string_view page, std::string_view token) const;

    store::Store& m_store;
    const Clock& m_clock;
    Hooks m_hooks;
    const std::string m_form_key; // signs the pages' form tokens; a restart asks for a reload
    mutable std::mutex m_mutex;
    std::string m_origin;
    ProviderSetup m_setup;
    std::uint64_t m_next_invoice = 1;
    std::uint64_t m_last_paid = 0;
    std::unordered_map<std::string, Checkout> m_checkouts;
    std::unordered_map<std::uint64_t, Subscription> m_subscriptions;
    std::unordered_map<std::uint64_t, std::vector<Event>> m_events; // oldest first
    std::vector<StoredInvoice> m_invoices;
    std::unordered_map<std::string, PortalSession> m_portals;
};

std::optional<Provider> parse_provider(std::string_view id);
std::string_view provider_id(Provider provider);
int price_usd(auth::Plan plan);

} // namespace selmora::demo::billing
