/*
 * Runs a sandbox of two payment providers for paid plans. It covers checkouts, the pay pages that
 * decide them, confirmation that switches the plan, renewals, plan changes, stopping renewal and
 * reports. All state lives in maps guarded by m_mutex and is mirrored to the billing tables, which
 * the constructor reads back. Public calls take the lock and usually call settle first, so the
 * subscription is brought up to the current time before it is read or changed; apply, save_* and
 * add_* are called from those locked paths. The plan itself is read through m_hooks.plan_of and
 * changed only through m_hooks.set_plan.
 */
#include "billing/billing.hpp"

#include "common/crypto.hpp"
#include "store/store.hpp"

#include <algorithm>

namespace selmora::demo::billing {
namespace {

using auth::Plan;

// These are the billing tables. Subscriptions are keyed by user and checkouts by their random id.
// Invoices are keyed by an id this file assigns and also carry a unique token used in their page
// address. Times are integer microseconds, except the `at` columns of events and invoices, which
// hold ISO text. The second schema entry adds paid_order to checkouts.
const store::AreaSchema schema{"billing",
                               {
                                   R"(CREATE TABLE billing_subscriptions (
               user_id INTEGER PRIMARY KEY,
               plan TEXT NOT NULL,
               provider TEXT NOT NULL,
               provider_id TEXT NOT NULL,
               period_end INTEGER NOT NULL,
               renewal_stopped INTEGER NOT NULL,
               past_due INTEGER NOT NULL);
           CREATE TABLE billing_checkouts (
               id TEXT PRIMARY KEY,
               user_id INTEGER NOT NULL,
               provider TEXT NOT NULL,
               plan TEXT NOT NULL,
               change INTEGER NOT NULL,
               state TEXT NOT NULL,
               applied INTEGER NOT NULL,
               created INTEGER NOT NULL);
           CREATE TABLE billing_events (
               id INTEGER PRIMARY KEY AUTOINCREMENT,
               user_id INTEGER NOT NULL,
               at TEXT NOT NULL,
               kind TEXT NOT NULL,
               note TEXT NOT NULL,
               amount_cents INTEGER NOT NULL,
               currency TEXT NOT NULL,
               provider TEXT NOT NULL);
           CREATE TABLE billing_invoices (
               id INTEGER PRIMARY KEY,
               user_id INTEGER NOT NULL,
               token TEXT NOT NULL UNIQUE,
               number TEXT NOT NULL,
               status TEXT NOT NULL,
               amount_paid_cents INTEGER NOT NULL,
               currency TEXT NOT NULL,
               plan TEXT NOT NULL,
               at TEXT NOT NULL);)",
                                   // The order in which checkouts were paid (0: not paid): they
                                   // apply in that order, whatever order the confirm calls come in.
                                   "ALTER TABLE billing_checkouts ADD COLUMN paid_order INTEGER NOT NULL DEFAULT 0;",
                               }};

// Times go to the tables as microseconds since the epoch and come back the same way, so anything
// finer than a microsecond is dropped.
std::int64_t micros(TimePoint at) {
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}
TimePoint from_micros(std::int64_t value) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(value)));
}

// This is the only stylesheet of the sandbox pages. page_policy allows exactly this text by its
// SHA-256 digest, so editing it changes the policy too, and no other inline style is allowed.
const char* const style = "body{font:16px/1.5 system-ui,sans-serif;margin:0;background:#f4f6fa;color:#14171f}"
                          "main{max-width:420px;margin:48px auto;padding:24px;background:#fff;border-radius:12px;"
                          "border:1px solid #d5dae3}h1{font-size:22px;margin:0 0 8px}.muted{color:#4a5263}"
                          "form{display:inline-block;margin:12px 12px 0 0}button{font:inherit;padding:8px 18px;"
                          "border-radius:8px;border:1px solid #1f5fd1;background:#1f5fd1;color:#fff;cursor:pointer}"
                          "button.ghost{background:#fff;color:#1f5fd1}button:focus-visible{outline:3px solid #f0a500}";

// Escapes the five characters that are special in HTML text and attribute values; every other
// byte, including UTF-8 sequences, passes through unchanged.
std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// The title is escaped here, but `body` is inserted as it is, so callers must escape any data they
// put into it.
std::string html(const std::string& title, const std::string& body) {
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width, initial-scale=1\"><title>" +
           escape(title) + "</title><style>" + style + "</style></head><body><main><h1>" + escape(title) + "</h1>" +
           body + "</main></body></html>\n";
}

// This is the answer from pay and portal_cancel when a post's form token does not match its page.
Page refused() {
    return Page{403, html("Not accepted", "<p>This form was not sent from its own page. Open the page again and "
                                          "press the button there.</p>")};
}

// The field carries form_token(page) back with the post, and the handler checks it with
// form_token_matches.
std::string hidden_token(const std::string& token) {
    return "<input type=\"hidden\" name=\"form_token\" value=\"" + escape(token) + "\">";
}

// Unknown and expired sandbox pages both answer with this 404.
Page missing() {
    return Page{404, html("Not found", "<p>This page does not exist or has expired.</p>")};
}

// The display name is also used by metrics, which lowercases it to match the plan ids.
std::string plan_label(Plan plan) {
    switch (plan) {
    case Plan::free: return "Free";
    case Plan::pro: return "Pro";
    case Plan::max: return "Max";
    case Plan::ultra: return "Ultra";
    }
    return "Free";
}

// Formats cents as dollars with two decimals and the sign in front: -1905 gives "-19.05" and 7
// gives "0.07".
std::string dollars(std::int64_t cents) {
    const std::int64_t a = cents < 0 ? -cents : cents;
    std::string c = std::to_string(a % 100);
    return (cents < 0 ? "-" : "") + std::to_string(a / 100) + "." + (c.size() < 2 ? "0" : "") + c;
}

// Maps a State's integer value to the text stored in billing_checkouts and returned to clients: 0
// is pending, 1 is paid and anything else is failed. The constructor maps the text back.
std::string state_id(int state) {
    return state == 0 ? "pending" : state == 1 ? "paid" : "failed";
}

// Public terms of a paid plan. taglines has no entry for Plan::free, so at() throws for it; status
// passes only pro, max and ultra.
nlohmann::json terms(Plan plan) {
    const auth::Features& f = auth::features_for(plan);
    static const std::unordered_map<int, std::string> taglines{
        {static_cast<int>(Plan::pro), "For getting started with a few automated strategies."},
        {static_cast<int>(Plan::max), "Deeper research and walk-forward testing."},
        {static_cast<int>(Plan::ultra), "Everything, at the largest limits."}};
    return {{"price_usd_month", price_usd(plan)},
            {"tagline", taglines.at(static_cast<int>(plan))},
            {"max_strategies", f.max_strategies},
            {"backtest_range", f.backtest_range},
            {"max_backtest_symbols", f.max_backtest_symbols},
            {"max_watchlists", f.max_watchlists},
            {"max_broker_connections", f.max_broker_connections},
            {"advanced_stats", f.advanced_stats},
            {"walk_forward", f.walk_forward},
            {"correlation", f.correlation},
            {"monte_carlo", f.monte_carlo},
            {"extended_reporting", plan == Plan::ultra}};
}

} // namespace

// Builds the Content-Security-Policy of the sandbox pages: nothing loads except the hashed
// stylesheet, forms post only to this origin, and no other page may frame these pages.
std::string page_policy() {
    std::string hash = crypto::base64url(crypto::sha256(style));
    // CSP hashes are standard base64.
    std::replace(hash.begin(), hash.end(), '-', '+');
    std::replace(hash.begin(), hash.end(), '_', '/');
    // base64url drops the padding. A 32-byte digest is 43 characters, so one '=' brings it to 44.
    while (hash.size() % 4 != 0)
        hash.push_back('=');
    return "default-src 'none'; style-src 'sha256-" + hash +
           "'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
}

// Unknown ids give nullopt. The constructor falls back to Provider::stripe for a stored value it
// cannot parse.
std::optional<Provider> parse_provider(std::string_view id) {
    if (id == "stripe")
        return Provider::stripe;
    if (id == "paypal")
        return Provider::paypal;
    return std::nullopt;
}

// Any value other than Provider::paypal is written as "stripe".
std::string_view provider_id(Provider provider) {
    return provider == Provider::paypal ? "paypal" : "stripe";
}

// The monthly price is in whole dollars, and callers multiply it by 100 to get cents.
int price_usd(Plan plan) {
    switch (plan) {
    case Plan::free: return 0;
    case Plan::pro: return 19;
    case Plan::max: return 49;
    case Plan::ultra: return 99;
    }
    return 0;
}

// Amount and currency appear only for events that moved money; add_event gives zero-amount events
// an empty currency.
void to_json(nlohmann::json& out, const Event& event) {
    out = nlohmann::json{{"at", event.at}, {"kind", event.kind}, {"note", event.note}, {"provider", event.provider}};
    if (event.amount_cents != 0) {
        out["amount_cents"] = event.amount_cents;
        out["currency"] = event.currency;
    }
}

// The form key is random for each Billing and is never stored, so pay and portal forms served
// before a restart no longer match and are refused. The body loads every table into memory and
// continues the paid_order and invoice counters from what it finds.
Billing::Billing(store::Store& store, const Clock& clock, Hooks hooks)
    : m_store(store), m_clock(clock), m_hooks(std::move(hooks)), m_form_key(crypto::random_bytes(32)) {
    store.migrate(schema);
    store.read([&](store::Transaction& tx) {
        auto subs = tx.prepare("SELECT user_id, plan, provider, provider_id, period_end, renewal_stopped, past_due "
                               "FROM billing_subscriptions");
        while (subs.step())
            m_subscriptions[static_cast<std::uint64_t>(subs.integer(0))] =
                Subscription{auth::parse_plan(subs.text(1)).value_or(Plan::free),
                             parse_provider(subs.text(2)).value_or(Provider::stripe), subs.text(3),
                             from_micros(subs.integer(4)), subs.integer(5) != 0, subs.integer(6) != 0};
        auto checkouts =
            tx.prepare("SELECT id, user_id, provider, plan, change, state, applied, created, paid_order "
                       "FROM billing_checkouts");
        while (checkouts.step()) {
            Checkout c;
            c.id = checkouts.text(0);
            c.user_id = static_cast<std::uint64_t>(checkouts.integer(1));
            c.provider = parse_provider(checkouts.text(2)).value_or(Provider::stripe);
            c.plan = auth::parse_plan(checkouts.text(3)).value_or(Plan::pro);
            c.change = checkouts.integer(4) != 0;
            const std::string state = checkouts.text(5);
            // Any stored state other than "paid" or "failed" loads as pending.
            c.state = state == "paid" ? State::paid : state == "failed" ? State::failed : State::pending;
            c.applied = checkouts.integer(6) != 0;
            c.created = from_micros(checkouts.integer(7));
            c.paid_order = static_cast<std::uint64_t>(checkouts.integer(8));
            // m_last_paid resumes from the largest stored paid_order, so new payments are ordered
            // after the old ones.
            m_last_paid = std::max(m_last_paid, c.paid_order);
            m_checkouts[c.id] = c;
        }
        // Events are read in insertion order, so each user's list stays oldest first; history
        // reverses it.
        auto events = tx.prepare(
            "SELECT user_id, at, kind, note, amount_cents, currency, provider FROM billing_events ORDER BY id");
        while (events.step())
            m_events[static_cast<std::uint64_t>(events.integer(0))].push_back(
                Event{events.text(1), events.text(2), events.text(3), events.integer(4), events.text(5),
                      events.text(6)});
        auto invoices = tx.prepare("SELECT id, user_id, token, number, status, amount_paid_cents, currency, plan, at "
                                   "FROM billing_invoices ORDER BY id");
        while (invoices.step()) {
            // The next invoice id becomes at least one above the largest stored id: ids up to 7
            // give 8.
            m_next_invoice = std::max(m_next_invoice, static_cast<std::uint64_t>(invoices.integer(0)) + 1);
            // Stored invoices load with an empty url, which invoices() fills from the current
            // origin.
            m_invoices.push_back(StoredInvoice{static_cast<std::uint64_t>(invoices.integer(1)), invoices.text(2),
                                               Invoice{invoices.text(3), invoices.text(4), invoices.integer(5),
                                                       invoices.text(6), ""},
                                               invoices.text(7), invoices.text(8)});
        }
    });
}

// The origin is the prefix of every sandbox URL this class hands out.
void Billing::set_origin(std::string origin) {
    std::lock_guard lock(m_mutex);
    m_origin = std::move(origin);
}

// A provider switched off here is reported as unconfigured by offer, whatever keys exist for it.
void Billing::set_setup(ProviderSetup setup) {
    std::lock_guard lock(m_mutex);
    m_setup = setup;
}

ProviderSetup Billing::setup() const {
    std::lock_guard lock(m_mutex);
    return m_setup;
}

// Mirrors one user's subscription. When the map has an entry it upserts the row, and when it has
// none it deletes the row; this is how settle removes an ended subscription.
void Billing::save_subscription(std::uint64_t user_id) {
    auto it = m_subscriptions.find(user_id);
    m_store.write([&](store::Transaction& tx) {
        if (it == m_subscriptions.end()) {
            tx.run("DELETE FROM billing_subscriptions WHERE user_id = ?", user_id);
            return;
        }
        const Subscription& s = it->second;
        tx.run("INSERT INTO billing_subscriptions (user_id, plan, provider, provider_id, period_end, "
               "renewal_stopped, past_due) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (user_id) DO UPDATE SET "
               "plan = excluded.plan, provider = excluded.provider, provider_id = excluded.provider_id, "
               "period_end = excluded.period_end, renewal_stopped = excluded.renewal_stopped, "
               "past_due = excluded.past_due",
               user_id, auth::plan_id(s.plan), provider_id(s.provider), s.provider_id, micros(s.period_end),
               s.renewal_stopped, s.past_due);
    });
}

// Upserts a checkout. On an existing id only state, applied and paid_order change, since the other
// fields are fixed when the checkout is created.
void Billing::save_checkout(const Checkout& c) {
    m_store.write([&](store::Transaction& tx) {
        tx.run("INSERT INTO billing_checkouts (id, user_id, provider, plan, change, state, applied, created, "
               "paid_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET state = "
               "excluded.state, applied = excluded.applied, paid_order = excluded.paid_order",
               c.id, c.user_id, provider_id(c.provider), auth::plan_id(c.plan), c.change,
               state_id(static_cast<int>(c.state)), c.applied, micros(c.created),
               static_cast<std::int64_t>(c.paid_order));
    });
}

// Writes the event row first and appends to memory after, so if the write throws, memory holds no
// event the table lacks.
void Billing::add_event(std::uint64_t user_id, TimePoint at, std::string kind, std::string note, std::int64_t cents,
                        Provider provider) {
    Event e{format_iso_datetime(at), std::move(kind), std::move(note), cents, cents != 0 ? "usd" : "",
            std::string(provider_id(provider))};
    m_store.write([&](store::Transaction& tx) {
        tx.run("INSERT INTO billing_events (user_id, at, kind, note, amount_cents, currency, provider) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)",
               user_id, e.at, e.kind, e.note, e.amount_cents, e.currency, e.provider);
    });
    m_events[user_id].push_back(std::move(e));
}

// The invoice number follows the id: id 7 gives SLM-1007. The counter moves on only after the row
// is written, so a write that throws leaves the id free for the next try.
void Billing::add_invoice(std::uint64_t user_id, TimePoint at, std::int64_t cents, Plan plan) {
    const std::uint64_t id = m_next_invoice;
    StoredInvoice inv{user_id, crypto::random_token(18, "in_"),
                      Invoice{"SLM-" + std::to_string(1000 + id), "paid", cents, "usd", ""},
                      std::string(auth::plan_id(plan)), format_iso_datetime(at)};
    m_store.write([&](store::Transaction& tx) {
        tx.run("INSERT INTO billing_invoices (id, user_id, token, number, status, amount_paid_cents, currency, plan, "
               "at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               id, user_id, inv.token, inv.invoice.number, inv.invoice.status, inv.invoice.amount_paid_cents,
               inv.invoice.currency, inv.plan, inv.at);
    });
    ++m_next_invoice;
    m_invoices.push_back(std::move(inv));
}

// A paid checkout switches the plan on; `applied` makes this happen once however many confirm
// calls find it paid. A second payment for the plan a paid subscription already has is
// refunded, never charged again.
void Billing::apply(Checkout& c, TimePoint now) {
    // Only a paid checkout that has not been applied does anything, which makes repeated confirms
    // harmless.
    if (c.state != State::paid || c.applied)
        return;
    // The plan is read from the accounts side before operator[] below may create an empty
    // subscription.
    const Plan before = m_hooks.plan_of(c.user_id);
    // For a first-time payer this creates an empty entry, and its empty provider_id keeps
    // was_paying false.
    Subscription& s = m_subscriptions[c.user_id];
    const bool was_paying = before != Plan::free && !s.provider_id.empty();
    // A paying Pro user whose second Pro checkout gets paid receives a refund event of -1900 cents
    // and keeps the same plan and period.
    if (was_paying && before == c.plan && s.plan == c.plan) {
        c.applied = true;
        save_checkout(c);
        add_event(c.user_id, now, "refund.issued", "Second payment for " + plan_label(c.plan) + " refunded",
                  -price_usd(c.plan) * 100, c.provider);
        return;
    }
    // The checkout id becomes the provider_id, a new period starts now, and any stopped renewal or
    // past-due mark is cleared.
    s.plan = c.plan;
    s.provider = c.provider;
    s.provider_id = c.id;
    s.period_end = now + std::chrono::days(period_days);
    s.renewal_stopped = false;
    s.past_due = false;
    c.applied = true;
    save_checkout(c);
    save_subscription(c.user_id);
    const std::int64_t cents = price_usd(c.plan) * 100;
    // A change checkout (a PayPal plan change) records one plan.changed event with the full new
    // price. A first purchase records a zero-amount confirmation, then a zero-amount plan.changed
    // if it replaced a paid plan, and then the payment event carrying the price.
    if (c.change) {
        add_event(c.user_id, now, "plan.changed", plan_label(before) + " to " + plan_label(c.plan), cents, c.provider);
    } else {
        add_event(c.user_id, now, c.provider == Provider::paypal ? "subscription.confirmed" : "checkout.confirmed",
                  plan_label(c.plan), 0, c.provider);
        if (was_paying)
            add_event(c.user_id, now, "plan.changed", plan_label(before) + " to " + plan_label(c.plan), 0, c.provider);
    }
    if (!c.change)
        add_event(c.user_id, now, c.provider == Provider::paypal ? "PAYMENT.SALE.COMPLETED" : "invoice.paid",
                  plan_label(c.plan) + ", first month", cents, c.provider);
    // Only the card provider gets invoices, here and in settle and change.
    if (c.provider == Provider::stripe)
        add_invoice(c.user_id, now, cents, c.plan);
    // The accounts side learns the new plan last, after every row has been written.
    m_hooks.set_plan(c.user_id, c.plan);
}

// Brings the account's subscription up to `now`: a period that has ended renews (the sandbox always pays) or, with its renewal stopped, ends the subscription.
void Billing::settle(std::uint64_t user_id, TimePoint now) {
    // A user with no subscription, or with one that has no provider_id, has nothing to settle.
    auto it = m_subscriptions.find(user_id);
    if (it == m_subscriptions.end() || it->second.provider_id.empty())
        return;
    Subscription& s = it->second;
    // Each pass bills one ended period, dated at that period's end rather than now. At most 24
    // passes run per call, so a longer gap catches up over later calls. Example: with renewal on
    // and period_end two periods behind now, two renewal payments are recorded and period_end
    // moves forward twice.
    for (int renewals = 0; s.period_end <= now && renewals < 24; ++renewals) {
        // A stopped renewal ends the subscription at its period end. The entry is erased before
        // save_subscription so that the row is deleted, and the account drops to free. `it` is
        // invalid after the erase, hence the immediate return.
        if (s.renewal_stopped) {
            add_event(user_id, s.period_end, "customer.subscription.deleted", plan_label(s.plan), 0, s.provider);
            m_subscriptions.erase(it);
            save_subscription(user_id);
            m_hooks.set_plan(user_id, Plan::free);
            return;
        }
        add_event(user_id, s.period_end, s.provider == Provider::paypal ? "PAYMENT.SALE.COMPLETED" : "invoice.paid",
                  plan_label(s.plan) + ", renewal", price_usd(s.plan) * 100, s.provider);
        if (s.provider == Provider::stripe)
            add_invoice(user_id, s.period_end, price_usd(s.plan) * 100, s.plan);
        // The row is saved on every pass, so the table matches memory after each renewal.
        s.period_end += std::chrono::days(period_days);
        save_subscription(user_id);
    }
}

// A provider switched off in setup offers nothing. With keys from the hook, a plan is available
// only if the keys list it in plan_ids. Without keys, only keyless_sandbox makes every paid plan
// available, in "test" or "sandbox" mode.
Billing::Offer Billing::offer(Provider provider) const {
    Offer out;
    if (provider == Provider::stripe ? !m_setup.card : !m_setup.paypal)
        return out;
    if (const auto keys = m_hooks.keys ? m_hooks.keys(provider) : std::nullopt) {
        out.configured = true;
        out.mode = keys->mode;
        for (Plan plan : {Plan::pro, Plan::max, Plan::ultra})
            out.plans[std::string(auth::plan_id(plan))] = keys->plan_ids.count(std::string(auth::plan_id(plan))) > 0;
        return out;
    }
    if (!m_hooks.keyless_sandbox)
        return out;
    out.configured = true;
    out.mode = provider == Provider::stripe ? "test" : "sandbox";
    out.plans = {{"pro", true}, {"max", true}, {"ultra", true}};
    return out;
}

// Settles first so that renewals and endings that have fallen due show in the plan and status
// returned.
nlohmann::json Billing::status(std::uint64_t user_id) {
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    settle(user_id, now);
    const Plan plan = m_hooks.plan_of(user_id);
    const Offer card = offer(Provider::stripe);
    const Offer paypal = offer(Provider::paypal);
    const auto available = [](const Offer& o) {
        nlohmann::json out = nlohmann::json::object();
        if (o.configured)
            for (const auto& [id, on] : o.plans)
                out[id] = on;
        return out;
    };
    // These defaults describe an account without a live subscription; the block below overwrites
    // them when one exists.
    nlohmann::json out = {
        {"plan", auth::plan_id(plan)},
        {"status", "none"},
        {"provider", ""},
        {"configured", card.configured},
        {"mode", card.configured ? card.mode : "test"},
        {"available", available(card)},
        {"paypal",
         {{"configured", paypal.configured},
          {"mode", paypal.configured ? paypal.mode : "sandbox"},
          {"available", available(paypal)}}},
        {"plans", {{"pro", terms(Plan::pro)}, {"max", terms(Plan::max)}, {"ultra", terms(Plan::ultra)}}},
        {"note", "This demo service plays both payment providers in test mode: their pages are served by the "
                 "service itself and no money moves. Prices are per month; a change of plan is charged or "
                 "credited at once."},
        {"can_manage", false},
        {"can_cancel_paypal", false}};
    auto it = m_subscriptions.find(user_id);
    if (it != m_subscriptions.end() && !it->second.provider_id.empty()) {
        const Subscription& s = it->second;
        // past_due takes precedence over a stopped renewal in the reported status.
        out["status"] = s.past_due ? "past_due" : s.renewal_stopped ? "canceling" : "active";
        out["provider"] = provider_id(s.provider);
        out["period_end"] = format_iso_datetime(s.period_end);
        // Only card subscriptions have a portal, and only PayPal subscriptions that still renew
        // can be stopped through stop_paypal_renewal.
        out["can_manage"] = s.provider == Provider::stripe;
        out["can_cancel_paypal"] = s.provider == Provider::paypal && !s.renewal_stopped;
    }
    return out;
}

// Plan checks that need no state run before the lock is taken.
Result<nlohmann::json> Billing::checkout(std::uint64_t user_id, Provider provider, const std::string& plan_text) {
    const auto plan = auth::parse_plan(plan_text);
    if (!plan || *plan == Plan::free)
        return invalid_field("plan", "plan must be one of pro, max, ultra.");
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    const Offer offered = offer(provider);
    // The provider must be offered, and the plan available from it, before anything is changed.
    if (!offered.configured)
        return area_error(ErrorKind::bad_request, provider == Provider::stripe
                                                      ? "Card payments are not set up on this server."
                                                      : "PayPal is not set up on this server.");
    if (const std::string id(auth::plan_id(*plan)); !offered.plans.count(id) || !offered.plans.at(id))
        return area_error(ErrorKind::bad_request, plan_label(*plan) + " cannot be bought " +
                                                      (provider == Provider::stripe ? "by card" : "with PayPal") +
                                                      " on this server yet.");
    // Settling before the same-plan test means a subscription that has just ended counts as free.
    settle(user_id, now);
    if (m_hooks.plan_of(user_id) == *plan)
        return area_error(ErrorKind::conflict, "You are already on this plan.");
    // Older pending checkouts are marked failed, so only this new page can still take a payment.
    cancel_open_checkouts(user_id);
    Checkout c;
    // Ids are random with provider-style prefixes, and the id is also the only key to the pay page
    // URL.
    c.id = provider == Provider::paypal ? crypto::random_token(18, "I-") : crypto::random_token(24, "cs_test_");
    c.user_id = user_id;
    c.provider = provider;
    c.plan = *plan;
    c.created = now;
    save_checkout(c);
    m_checkouts[c.id] = c;
    // The client goes to the sandbox pay page; the plan changes only when confirm later finds the
    // checkout paid.
    return nlohmann::json{{"url", m_origin + "/sandbox/pay/" + c.id}, {"id", c.id}};
}

// Opening a checkout closes the account's older ones that were not paid: only the newest
// payment page can still take money. With m_mutex held.
void Billing::cancel_open_checkouts(std::uint64_t user_id) {
    // Paid checkouts are left as they are, since they may still be waiting for confirm.
    for (auto& [id, c] : m_checkouts)
        if (c.user_id == user_id && c.state == State::pending) {
            c.state = State::failed;
            save_checkout(c);
        }
}

// A checkout of another user or another provider gets the same answer as a missing one.
Result<nlohmann::json> Billing::confirm(std::uint64_t user_id, Provider provider, const std::string& id) {
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    auto it = m_checkouts.find(id);
    if (it == m_checkouts.end() || it->second.user_id != user_id || it->second.provider != provider)
        return area_error(ErrorKind::not_found, "No such checkout on this account.");
    Checkout& c = it->second;
    // Example: checkouts A and B are paid with paid_order 3 and 5. Confirming B applies A and then
    // B, so B's plan ends up in place whichever confirm arrives first. Confirming A applies only
    // A.
    if (c.state == State::paid && !c.applied) {
        // Every checkout of the account paid before this one applies first, in the order paid.
        std::vector<Checkout*> due;
        for (auto& [other_id, other] : m_checkouts)
            if (other.user_id == user_id && other.state == State::paid && !other.applied &&
                other.paid_order <= c.paid_order)
                due.push_back(&other);
        // The sort is needed because the map is ordered by id, not by payment.
        std::sort(due.begin(), due.end(), [](const Checkout* a, const Checkout* b) { return a->paid_order < b->paid_order; });
        for (Checkout* paid : due)
            apply(*paid, now);
    }
    // Pending and failed checkouts only report their state and the current plan.
    nlohmann::json out = {{"status", state_id(static_cast<int>(c.state))},
                          {"plan", auth::plan_id(m_hooks.plan_of(user_id))}};
    if (c.state == State::failed)
        out["detail"] = "The payment was cancelled on the payment page.";
    return out;
}

Result<nlohmann::json> Billing::change(std::uint64_t user_id, const std::string& plan_text) {
    const auto plan = auth::parse_plan(plan_text);
    if (!plan || *plan == Plan::free)
        return invalid_field("plan", "plan must be one of pro, max, ultra.");
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    settle(user_id, now);
    auto it = m_subscriptions.find(user_id);
    // Only a live paid subscription can be changed; anyone else must buy through checkout.
    if (it == m_subscriptions.end() || it->second.provider_id.empty())
        return area_error(ErrorKind::bad_request, "You have no paid subscription to change. Choose a plan to pay for.");
    Subscription& s = it->second;
    const Plan before = m_hooks.plan_of(user_id);
    if (before == *plan)
        return area_error(ErrorKind::conflict, "You are already on this plan.");
    // A PayPal change needs approval on a new pay page, as a checkout with change set, and confirm
    // applies it.
    if (s.provider == Provider::paypal) {
        Checkout c;
        c.id = crypto::random_token(18, "I-");
        c.user_id = user_id;
        c.provider = Provider::paypal;
        c.plan = *plan;
        c.change = true;
        c.created = now;
        cancel_open_checkouts(user_id);
        save_checkout(c);
        m_checkouts[c.id] = c;
        return nlohmann::json{{"url", m_origin + "/sandbox/pay/" + c.id}, {"id", c.id}};
    }
    // The card provider prorates at once: the difference for the month, charged or credited.
    const std::int64_t cents = (price_usd(*plan) - price_usd(before)) * 100;
    // Pro to Max is (49 - 19) * 100 = 3000 cents, billed with an invoice. Max to Pro is -3000,
    // recorded as a refund. period_end stays as it was.
    s.plan = *plan;
    save_subscription(user_id);
    add_event(user_id, now, "plan.changed", plan_label(before) + " to " + plan_label(*plan), cents, s.provider);
    if (cents > 0)
        add_invoice(user_id, now, cents, *plan);
    else if (cents < 0)
        add_event(user_id, now, "refund.issued", "Credit for the rest of the month", cents, s.provider);
    // The accounts side learns the new plan only after the rows and events are written.
    m_hooks.set_plan(user_id, *plan);
    return nlohmann::json{{"status", "changed"}, {"plan", auth::plan_id(*plan)}};
}

// Settling first lets a subscription that has already ended answer as none. Stopping twice records
// the event once, and both calls answer with the date service ends.
Result<nlohmann::json> Billing::stop_paypal_renewal(std::uint64_t user_id) {
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    settle(user_id, now);
    auto it = m_subscriptions.find(user_id);
    if (it == m_subscriptions.end() || it->second.provider != Provider::paypal || it->second.provider_id.empty())
        return area_error(ErrorKind::bad_request, "You have no PayPal subscription.");
    Subscription& s = it->second;
    if (!s.renewal_stopped) {
        s.renewal_stopped = true;
        save_subscription(user_id);
        add_event(user_id, now, "BILLING.SUBSCRIPTION.CANCELLED", "Renewal stopped", 0, s.provider);
    }
    return nlohmann::json{{"active_until", format_iso_datetime(s.period_end)}};
}

Result<nlohmann::json> Billing::portal(std::uint64_t user_id) {
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    settle(user_id, now);
    auto it = m_subscriptions.find(user_id);
    if (it == m_subscriptions.end() || it->second.provider != Provider::stripe || it->second.provider_id.empty())
        return area_error(ErrorKind::bad_request, "You have no card subscription to manage.");
    // Expired portal sessions are dropped whenever a new one is made. Each session lasts an hour,
    // and its token is the only key to the portal page.
    std::erase_if(m_portals, [&](const auto& p) { return p.second.expires <= now; });
    const std::string token = crypto::random_token(24, "bps_");
    m_portals[token] = PortalSession{user_id, now + std::chrono::hours(1)};
    return nlohmann::json{{"url", m_origin + "/sandbox/portal/" + token}};
}

// Settles every subscriber before counting anything.
nlohmann::json Billing::metrics(const std::vector<Plan>& plans) {
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    // The ids are copied out because settle may erase entries from m_subscriptions, which must not
    // happen while the map is being walked.
    std::vector<std::uint64_t> users;
    for (const auto& [user, s] : m_subscriptions)
        users.push_back(user);
    for (std::uint64_t user : users)
        settle(user, now);

    nlohmann::json subscribers = {{"free", 0}, {"pro", 0}, {"max", 0}, {"ultra", 0}};
    // subscribers counts the given plans, one per account, and "users" is their total.
    for (Plan plan : plans)
        subscribers[std::string(auth::plan_id(plan))] = subscribers[std::string(auth::plan_id(plan))].get<int>() + 1;
    long long mrr = 0, past_due = 0, active = 0;
    // Monthly recurring revenue counts renewing subscriptions at their whole-dollar price.
    // Past-due subscriptions are counted separately, and stopped ones are not counted.
    for (const auto& [user, s] : m_subscriptions) {
        if (s.provider_id.empty())
            continue;
        if (s.past_due)
            ++past_due;
        else if (!s.renewal_stopped) {
            ++active;
            mrr += price_usd(s.plan);
        }
    }
    // Payments, failures and refunds of the last 30 days, ends of subscriptions ever and lately,
    // and the money taken by month and plan.
    const std::string since = format_iso_datetime(now - std::chrono::days(30));
    long long payments = 0, failures = 0, refunds = 0, ended = 0, ended_30d = 0;
    std::map<std::pair<std::string, std::string>, std::int64_t> revenue;
    for (const auto& [user, events] : m_events)
        for (const Event& e : events) {
            // recent is a text comparison, which relies on ISO timestamps sorting in time order.
            const bool recent = e.at >= since;
            // Payments are first-month and renewal payment events plus plan changes that charged;
            // a credited change has a negative amount and is not counted.
            const bool paid = e.kind == "invoice.paid" || e.kind == "PAYMENT.SALE.COMPLETED" ||
                              (e.kind == "plan.changed" && e.amount_cents > 0);
            if (paid) {
                payments += recent;
                // The plan comes from the note: "Pro, renewal" gives Pro, and for plan.changed
                // "Free to Max" the last word, Max. Lowercased, it matches the plan ids.
                std::string plan = e.note.substr(0, e.note.find_first_of(", "));
                if (e.kind == "plan.changed")
                    plan = e.note.substr(e.note.rfind(' ') + 1);
                for (char& c : plan)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // The first seven characters of the ISO timestamp are its year and month.
                revenue[{e.at.substr(0, 7), plan}] += e.amount_cents;
            }
            if (e.kind == "refund.issued") {
                refunds += recent;
                // Refund amounts are negative, so subtracting them lists refunds as positive sums.
                revenue[{e.at.substr(0, 7), "refunds"}] -= e.amount_cents;
            }
            // Any event kind containing "failed" or "FAILED" counts as a failure.
            if (e.kind.find("failed") != std::string::npos || e.kind.find("FAILED") != std::string::npos)
                failures += recent;
            if (e.kind == "customer.subscription.deleted") {
                ++ended;
                ended_30d += recent;
            }
        }
    long long stopped = 0;
    for (const auto& [user, s] : m_subscriptions)
        stopped += !s.provider_id.empty() && s.renewal_stopped;
    nlohmann::json by_month = nlohmann::json::array();
    for (const auto& [key, cents] : revenue)
        by_month.push_back({{"month", key.first}, {"plan", key.second}, {"usd", static_cast<double>(cents) / 100}});
    // Churn is the endings of the last 30 days divided by those endings plus active subscriptions:
    // 2 endings and 8 active give 0.2, and with no base it is 0.
    const long long base = active + ended_30d;
    return {{"users", plans.size()},
            {"subscribers", subscribers},
            {"mrr_usd", mrr},
            {"past_due", past_due},
            {"lapsed_or_cancelled", ended + stopped},
            {"churn_30d", base > 0 ? static_cast<double>(ended_30d) / static_cast<double>(base) : 0.0},
            {"last_30_days", {{"payments", payments}, {"payment_failures", failures}, {"refunds", refunds}}},
            {"revenue_by_month", std::move(by_month)},
            {"note", "From the payments this server has recorded. Monthly recurring revenue counts active "
                     "subscriptions that renew; ended counts subscriptions that have ended or will end with "
                     "their period."}};
}

// Returns the events newest first.
std::vector<Event> Billing::history(std::uint64_t user_id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_events.find(user_id);
    if (it == m_events.end())
        return {};
    return std::vector<Event>(it->second.rbegin(), it->second.rend());
}

// Returns newest first, and each invoice gets its page URL from the current origin and its token.
std::vector<Invoice> Billing::invoices(std::uint64_t user_id) const {
    std::lock_guard lock(m_mutex);
    std::vector<Invoice> out;
    for (auto i = m_invoices.rbegin(); i != m_invoices.rend(); ++i)
        if (i->user_id == user_id) {
            Invoice inv = i->invoice;
            inv.url = m_origin + "/sandbox/invoice/" + i->token;
            out.push_back(std::move(inv));
        }
    return out;
}

// The token is the HMAC-SHA256 of the page name ("pay:" or "portal:" plus the id) under the
// per-instance key, so it stays the same for one page and differs between pages.
std::string Billing::form_token(std::string_view page) const {
    return crypto::base64url(crypto::hmac(crypto::HmacDigest::sha256, m_form_key, page));
}

// Compared in constant time against the token recomputed for the page.
bool Billing::form_token_matches(std::string_view page, std::string_view token) const {
    return crypto::constant_time_equal(form_token(page), token);
}

// Anyone holding the checkout id can see this page, and its buttons post back with a token for
// this checkout.
Page Billing::pay_page(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_checkouts.find(id);
    if (it == m_checkouts.end())
        return missing();
    const Checkout& c = it->second;
    const bool paypal = c.provider == Provider::paypal;
    const std::string title = paypal ? "PayPal sandbox" : "Card payment (test mode)";
    std::string body = "<p>Selmora " + plan_label(c.plan) + ": <strong>$" + std::to_string(price_usd(c.plan)) +
                       ".00</strong> per month" + (c.change ? ", the new price of your subscription" : "") +
                       ".</p><p class=\"muted\">This is a sandbox page served by the demo service. No real money "
                       "moves.</p>";
    // A decided checkout shows its outcome and no forms.
    if (c.state != State::pending) {
        body += std::string("<p role=\"status\">") +
                (c.state == State::paid ? "This payment is complete." : "This payment was cancelled.") +
                " You can close this window.</p>";
    } else {
        const std::string action = "/sandbox/pay/" + escape(c.id);
        // Both forms carry the same token; the path tells which button was pressed.
        const std::string token = hidden_token(form_token("pay:" + c.id));
        body += "<form method=\"post\" action=\"" + action + "/pay\">" + token + "<button type=\"submit\">" +
                (c.change ? "Approve" : "Pay") + "</button></form><form method=\"post\" action=\"" + action +
                "/cancel\">" + token + "<button type=\"submit\" class=\"ghost\">Cancel</button></form>";
    }
    return Page{200, html(title, body)};
}

// The lock is held only in the inner block, because pay_page takes m_mutex itself to draw the
// result.
Page Billing::pay(const std::string& id, bool paid, std::string_view token) {
    {
        std::lock_guard lock(m_mutex);
        auto it = m_checkouts.find(id);
        if (it == m_checkouts.end())
            return missing();
        Checkout& c = it->second;
        // A decided page has no buttons left: a post to it changes nothing and shows the page.
        if (c.state == State::pending && !form_token_matches("pay:" + id, token))
            return refused();
        // The first button pressed decides; the plan itself changes when the service confirms.
        if (c.state == State::pending) {
            // A paid checkout takes the next paid_order at payment time, which is the order
            // confirm applies checkouts in.
            c.state = paid ? State::paid : State::failed;
            if (paid)
                c.paid_order = ++m_last_paid;
            save_checkout(c);
        }
    }
    return pay_page(id);
}

// A missing or expired token answers 404 like an unknown page. The cancel form is shown only while
// renewal is on, and the date shown is the date part of period_end.
Page Billing::portal_page(const std::string& token) const {
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    auto p = m_portals.find(token);
    if (p == m_portals.end() || p->second.expires <= now)
        return missing();
    auto s = m_subscriptions.find(p->second.user_id);
    if (s == m_subscriptions.end())
        return Page{200, html("Your subscription", "<p>You have no card subscription.</p>")};
    std::string body = "<p>Plan: <strong>Selmora " + plan_label(s->second.plan) + "</strong>, $" +
                       std::to_string(price_usd(s->second.plan)) + ".00 per month.</p><p>" +
                       (s->second.renewal_stopped ? "Ends on " : "Renews on ") +
                       format_iso_datetime(s->second.period_end).substr(0, 10) + ".</p>";
    if (!s->second.renewal_stopped)
        body += "<form method=\"post\" action=\"/sandbox/portal/" + escape(token) + "/cancel\">" +
                hidden_token(form_token("portal:" + token)) + "<button type=\"submit\" class=\"ghost\">Cancel at the end of the period</button></form>";
    body += "<p class=\"muted\">Card provider's test-mode portal, served by the demo service.</p>";
    return Page{200, html("Your subscription", body)};
}

// Expiry is checked before the form token. Cancelling only stops renewal, settle ends the
// subscription when its period runs out, and a repeated post records nothing more.
Page Billing::portal_cancel(const std::string& token, std::string_view form) {
    const TimePoint now = m_clock.now();
    {
        std::lock_guard lock(m_mutex);
        auto p = m_portals.find(token);
        if (p == m_portals.end() || p->second.expires <= now)
            return missing();
        if (!form_token_matches("portal:" + token, form))
            return refused();
        auto s = m_subscriptions.find(p->second.user_id);
        if (s != m_subscriptions.end() && !s->second.renewal_stopped) {
            s->second.renewal_stopped = true;
            save_subscription(p->second.user_id);
            add_event(p->second.user_id, now, "customer.subscription.updated", "Set to end with the period", 0,
                      s->second.provider);
        }
    }
    return portal_page(token);
}

// Invoices are found by their random token through a linear search, and stored text is escaped
// before it goes into the page.
Page Billing::invoice_page(const std::string& token) const {
    std::lock_guard lock(m_mutex);
    for (const StoredInvoice& i : m_invoices)
        if (i.token == token)
            return Page{200, html("Invoice " + i.invoice.number,
                                  "<p>Selmora " + escape(i.plan) + " subscription</p><p>Date: " +
                                      escape(i.at.substr(0, 10)) + "</p><p>Amount paid: <strong>" +
                                      dollars(i.invoice.amount_paid_cents) + " USD</strong></p><p>Status: " +
                                      escape(i.invoice.status) + "</p><p class=\"muted\">Test mode: no money moved.</p>")};
    return missing();
}

} // namespace selmora::demo::billing
