// /api/v1/admin/…: the operator's console. Every call is refused to any account that is not an
// operator before anything is read or changed (Access::operator_*). Stopping trading is never
// gated; resuming it and every change of a stored key or token needs step-up.
#include "http/areas.hpp"
#include "http/service.hpp" // bot_tick_seconds

#include <algorithm>
#include <cmath>

namespace selmora::demo::http {
namespace {

// "sign_in.failed" → "auth.sign_in_failed"; the console's own events keep their "admin." name.
std::string counter_name(const std::string& action) {
    // Console events already carry their prefix, so they are counted under their own name
    // unchanged.
    if (action.starts_with("admin."))
        return action;
    std::string out = "auth." + action;
    // Starting at begin()+5 skips the five characters of "auth.", so only the action's own dots
    // become underscores: "step_up.failed" gives "auth.step_up_failed".
    std::replace(out.begin() + 5, out.end(), '.', '_');
    return out;
}

bool feed_ok(const market::Market& market, TimePoint now) {
    // Late unless the daily bars for "SPY" that start 7 before the last completed session exist,
    // are non-empty and end on that session.
    const auto recent = market.daily_bars("SPY", now, bot::last_completed_session(now) - 7);
    return recent && !recent->empty() && recent->back().day == bot::last_completed_session(now);
}

// Builds the console's health snapshot from one clock reading. Each check that finds a problem
// also adds a sentence to alerts, so alerts summarises the sections below it.
nlohmann::json overview(const AdminServices& s) {
    const TimePoint now = s.clock.now();
    nlohmann::json alerts = nlohmann::json::array();
    const admin::HaltState halt = s.admin.halt_state();
    if (halt.halted)
        alerts.push_back("Global trading halt is ON since " + halt.changed_at.substr(0, 16) + " UTC (by " +
                         halt.changed_by + "): no new buys for any user.");

    // Users and plans, strategies and orders.
    const auto people = s.accounts.everyone();
    // All four plans start at zero, so a plan with no users still appears with a count.
    nlohmann::json by_plan = {{"free", 0}, {"pro", 0}, {"max", 0}, {"ultra", 0}};
    for (const auto& p : people)
        by_plan[std::string(auth::plan_id(p.plan))] = by_plan[std::string(auth::plan_id(p.plan))].get<int>() + 1;
    // Placed, rejected and open counts cover the 24 hours before the service clock's now.
    const auto counts = s.bot.order_counts(now - std::chrono::hours(24));

    // The store answers a trivial query.
    nlohmann::json database = {{"ok", true}, {"latency_ms", 0}, {"dialect", "sqlite"}};
    // A throwing ping marks the database as down instead of failing the whole overview. Latency is
    // rounded to two decimals: 3.14159 ms becomes 3.14.
    try {
        database["latency_ms"] = std::round(s.admin.ping_ms() * 100) / 100;
    } catch (const std::exception&) {
        database["ok"] = false;
        alerts.push_back("The database does not answer.");
    }

    nlohmann::json workers = nlohmann::json::object();
    const auto ran = s.admin.workers();
    // Heartbeat times are steady_clock points, so a worker's age is measured against steady now
    // rather than against the service clock.
    const auto steady = std::chrono::steady_clock::now();
    // Only the bot scheduler is watched. One with no recorded run has a null age and raises no
    // alert.
    for (const char* name : {"bot_scheduler"}) {
        auto it = ran.find(name);
        if (it == ran.end()) {
            workers[name] = {{"status", "never_run"}, {"age_s", nullptr}};
            continue;
        }
        const double age = std::chrono::duration<double>(steady - it->second.at).count();
        // It runs every bot_tick_seconds; three missed runs is a stall.
        const char* status = !it->second.ok ? "failed" : age > 3 * bot_tick_seconds + 5 ? "stalled" : "ok";
        workers[name] = {{"status", status}, {"age_s", age}};
        if (std::string(status) != "ok")
            alerts.push_back(std::string("The bot's scheduler has ") + (it->second.ok ? "stalled." : "failed."));
    }

    const bool market_ok = feed_ok(s.market, now);
    if (!market_ok)
        alerts.push_back("Market data is late: there is no bar for the last completed session.");
    nlohmann::json calls = nlohmann::json::object();
    // Market data is judged only by feed_ok; its call counters are fixed at zero.
    calls["market_data"] = {{"status", market_ok ? "ok" : "degraded"}, {"ok", 0}, {"fail", 0}, {"avg_ms", 0}};
    for (const auto& [id, h] : s.intel.health()) {
        const bool failing = h.last_failed;
        // A source with no calls yet reads as never_run. Otherwise its last call alone decides
        // between failing and ok, whatever the totals say.
        calls[id] = {{"status", h.ok == 0 && h.failed == 0 ? "never_run" : failing ? "failing" : "ok"},
                     {"ok", h.ok},
                     {"fail", h.failed},
                     {"avg_ms", 0}};
        if (failing)
            alerts.push_back("Intelligence source " + id + " is failing: " + h.last_error + ".");
    }

    const auto errors = s.admin.errors_since(now - std::chrono::hours(24));
    if (!errors.empty())
        alerts.push_back(std::to_string(errors.size()) + (errors.size() == 1 ? " server error" : " server errors") +
                         " in the last 24 hours; the latest: " + errors.front().text);
    // Readiness is checked only when card or PayPal keys are stored, so a service with neither
    // raises no payment alert.
    if (s.admin.card() || s.admin.paypal())
        if (!s.admin.doctor().ready)
            alerts.push_back("The payment setup has problems: run Check my payment setup.");

    // E-mail goes to the development outbox here; a service without one sends none.
    nlohmann::json email = {{"provider", s.outbox ? "development outbox" : "none"},
                            {"queue_health", "ok"},
                            {"queued", 0},
                            {"sent_total", 0},
                            {"sent_24h", 0},
                            {"failed", 0},
                            {"delivered_bounced", "not tracked"},
                            {"opens_clicks", "not tracked"}};
    // sent_at is compared with since as text, so the 24-hour count relies on both having
    // format_iso_datetime's layout.
    if (s.outbox) {
        const auto sent = s.outbox->to("");
        const std::string since = format_iso_datetime(now - std::chrono::hours(24));
        email["sent_total"] = sent.size();
        email["sent_24h"] = std::count_if(sent.begin(), sent.end(), [&](const auto& m) { return m.sent_at >= since; });
    }

    // These four counters always appear, at zero when nothing happened. Any other action counted
    // below adds its own key.
    nlohmann::json security_24h = {{"auth.sign_in_failed", 0},
                                   {"auth.sign_in_blocked", 0},
                                   {"auth.step_up_failed", 0},
                                   {"admin.trading_halted", 0}};
    // At most 10000 events from the last 24 hours are read, and both the counters and the recent
    // list cover only those.
    const auto events = s.security.all_since(now - std::chrono::hours(24), 10000);
    for (const auto& e : events) {
        // Routine successes are not security findings; their lines stay in the recent events.
        if (e.action == "sign_in" || e.action == "step_up")
            continue;
        const std::string name = counter_name(e.action);
        security_24h[name] = security_24h.value(name, 0) + 1;
    }
    nlohmann::json recent = nlohmann::json::array();
    // Takes the first 20 events in the order all_since returns them, including the routine
    // successes skipped by the counters. ip is left out when it is empty.
    for (std::size_t i = 0; i < events.size() && i < 20; ++i) {
        nlohmann::json e = {{"ts", events[i].ts}, {"action", events[i].action}};
        if (!events[i].ip.empty())
            e["ip"] = events[i].ip;
        recent.push_back(std::move(e));
    }

    // An empty halt author or time is sent as null. The cloudflare block is a constant set of
    // false flags.
    return {{"alerts", std::move(alerts)},
            {"trading",
             {{"global_halt", halt.halted},
              {"halt_changed_by", halt.changed_by.empty() ? nlohmann::json(nullptr) : nlohmann::json(halt.changed_by)},
              {"halt_changed_at", halt.changed_at.empty() ? nlohmann::json(nullptr) : nlohmann::json(halt.changed_at)},
              {"tenants", people.size()},
              {"users_by_plan", std::move(by_plan)},
              {"active_strategies", s.bot.active_strategy_count()},
              {"orders_24h", counts.placed},
              {"rejections_24h", counts.rejected},
              {"open_unreconciled_orders", counts.open}}},
            {"database", std::move(database)},
            {"workers", std::move(workers)},
            {"providers", {{"calls", std::move(calls)}}},
            {"email", std::move(email)},
            {"security_24h", std::move(security_24h)},
            {"cloudflare", {{"origin_lock", false}, {"trusted_ip", false}, {"access", false}, {"turnstile", false}}},
            {"recent_security_events", std::move(recent)}};
}

// Every known intelligence source is listed as configured. google_news is always on, and x is on
// only when a token is stored. Each source's call counters and last error are listed beside them.
nlohmann::json intel_sources(const AdminServices& s) {
    nlohmann::json configured = nlohmann::json::object();
    for (const std::string& id : intel::Intel::source_ids())
        configured[id] = true;
    configured["google_news"] = true;
    configured["x"] = s.admin.x_configured();
    nlohmann::json health = nlohmann::json::object();
    for (const auto& [id, h] : s.intel.health())
        health[id] = {{"ok", h.ok}, {"failed", h.failed}, {"last_error", h.last_error}, {"last_ok", h.last_ok}};
    return {{"configured", std::move(configured)},
            {"health", std::move(health)},
            {"notes",
             {{"forum", "The forum source stands in for an outside service: it is unavailable for about one hour "
                        "in five, and reports then count as failed calls."},
              {"x", "X posts are read only with a bearer token for X's search API (News sources for the bot)."}}}};
}

// Setup checklist: each item has a done flag and the place in the console to fix it. done counts
// the true items out of total.
nlohmann::json setup(const AdminServices& s) {
    const auto people = s.accounts.everyone();
    // Both flags start true, so with no operator accounts both operator items read as done. A
    // single operator without MFA, or with an empty allow-list, turns its item false.
    bool operators_mfa = true, operators_listed = true;
    for (const auto& p : people)
        if (p.is_admin) {
            operators_mfa = operators_mfa && p.mfa_enabled;
            operators_listed = operators_listed && !s.security.allowlist(p.id).empty();
        }
    bool sources_ok = true;
    // Any source whose last call failed clears sources_ok. With no sources it stays true.
    for (const auto& [id, h] : s.intel.health())
        sources_ok = sources_ok && !h.last_failed;
    const bool card = s.admin.card().has_value();
    const bool paypal = s.admin.paypal().has_value();
    struct Item {
        const char* id;
        const char* title;
        bool done;
        const char* where;
    };
    const Item items[] = {
        {"payments_card", "Card payments: Stripe keys and prices saved", card, "Admin > Payments (Stripe)"},
        {"payments_paypal", "PayPal: app keys and plans saved", paypal, "Admin > Payments (PayPal)"},
        {"payments_check", "The payment setup passes its check", (card || paypal) && s.admin.doctor().ready,
         "Admin > Check my payment setup"},
        {"news_x", "X token for the bot's news check (optional)", s.admin.x_configured(),
         "Admin > News sources for the bot"},
        {"intel_sources", "Intelligence sources answering", sources_ok, "Admin > Intelligence sources"},
        {"operator_mfa", "Authenticator on the operator account", operators_mfa,
         "Settings > Security > Authenticator app"},
        {"operator_allowlist", "IP allow-list on the operator account", operators_listed,
         "Settings > Security > IP allow-list"},
    };
    nlohmann::json list = nlohmann::json::array();
    int done = 0;
    for (const Item& item : items) {
        // Each bool adds 0 or 1, so four true items give done 4 out of a total of 7.
        done += item.done;
        list.push_back({{"id", item.id}, {"title", item.title}, {"done", item.done}, {"where", item.where}});
    }
    return {{"done", done}, {"total", list.size()}, {"items", std::move(list)}};
}

} // namespace

// Every lambda captures s by value, so no route refers to this function's parameter after
// registration returns.
void register_admin_routes(Router& r, const AdminServices& s) {
    // Finds the caller's e-mail to stamp on halt changes. An account that no longer exists yields
    // an empty string instead of failing the request.
    const auto email_of = [s](ApiRequest& request) {
        const auto me = s.accounts.me(request.who().user_id);
        return me ? me->email : std::string();
    };
    // Writes an audit event with the caller's id and connection address. Each changing route calls
    // it after the change is made.
    const auto record = [s](ApiRequest& request, const char* action) {
        s.security.record(request.who().user_id, action, request.remote());
    };

    r.get("/api/v1/admin/overview", Access::operator_only, [s](ApiRequest&) { return Reply::ok(overview(s)); });

    // Stopping is never gated: an operator must be able to stop every buy at once.
    r.post("/api/v1/admin/trading/halt", Access::operator_only, [s, email_of, record](ApiRequest& request) {
        // The halt is stored before it is recorded, so the audit event follows the state change.
        const auto state = s.admin.set_halt(true, email_of(request));
        record(request, "admin.trading_halted");
        return Reply::ok(state);
    });
    // Resuming is operator_sensitive, so buys restart only after a valid step-up for the session.
    r.post("/api/v1/admin/trading/resume", Access::operator_sensitive, [s, email_of, record](ApiRequest& request) {
        const auto state = s.admin.set_halt(false, email_of(request));
        record(request, "admin.trading_resumed");
        return Reply::ok(state);
    });

    r.get("/api/v1/admin/billing/status", Access::operator_only,
          [s](ApiRequest&) { return Reply::ok(s.admin.card_status()); });
    // json_body reads the card keys; its check runs before step-up, so malformed keys are refused
    // without asking for a password. The handler stores the keys, audits the change and answers
    // with the new card status.
    r.put("/api/v1/admin/billing", Access::operator_sensitive,
          json_body([](FieldReader& in) { return admin::read_card_keys(in); },
                    [s, record](ApiRequest& request, const admin::CardKeys& keys) {
                        s.admin.set_card(keys);
                        record(request, "admin.card_keys_saved");
                        return Reply::ok(s.admin.card_status());
                    }));
    // Removing the keys needs step-up just like saving them, because it changes a stored key.
    r.del("/api/v1/admin/billing", Access::operator_sensitive, [s, record](ApiRequest& request) {
        s.admin.remove_card();
        record(request, "admin.card_keys_removed");
        return Reply::ok(s.admin.card_status());
    });

    r.get("/api/v1/admin/billing/paypal/status", Access::operator_only,
          [s](ApiRequest&) { return Reply::ok(s.admin.paypal_status()); });
    r.put("/api/v1/admin/billing/paypal", Access::operator_sensitive,
          json_body([](FieldReader& in) { return admin::read_paypal_keys(in); },
                    [s, record](ApiRequest& request, const admin::PaypalKeys& keys) {
                        s.admin.set_paypal(keys);
                        record(request, "admin.paypal_keys_saved");
                        return Reply::ok(s.admin.paypal_status());
                    }));
    r.del("/api/v1/admin/billing/paypal", Access::operator_sensitive, [s, record](ApiRequest& request) {
        s.admin.remove_paypal();
        record(request, "admin.paypal_keys_removed");
        return Reply::ok(s.admin.paypal_status());
    });

    r.post("/api/v1/admin/billing/doctor", Access::operator_only,
           [s](ApiRequest&) { return Reply::ok(s.admin.doctor()); });
    // Metrics get one plan per account, so the plans are counted per account, not per distinct
    // plan.
    r.get("/api/v1/admin/billing/metrics", Access::operator_only, [s](ApiRequest&) {
        std::vector<auth::Plan> plans;
        for (const auto& p : s.accounts.everyone())
            plans.push_back(p.plan);
        return Reply::ok(s.billing.metrics(plans));
    });

    r.get("/api/v1/admin/news/status", Access::operator_only,
          [s](ApiRequest&) { return Reply::ok(s.admin.news_status()); });
    // Follows the billing pattern: json_body reads the token, and the handler stores it, audits
    // the change and answers with the news status.
    r.put("/api/v1/admin/news/x-token", Access::operator_sensitive,
          json_body([](FieldReader& in) { return admin::read_x_token(in); },
                    [s, record](ApiRequest& request, const std::string& token) {
                        s.admin.set_x_token(token);
                        record(request, "admin.x_token_saved");
                        return Reply::ok(s.admin.news_status());
                    }));
    r.del("/api/v1/admin/news/x-token", Access::operator_sensitive, [s, record](ApiRequest& request) {
        s.admin.remove_x_token();
        record(request, "admin.x_token_removed");
        return Reply::ok(s.admin.news_status());
    });

    r.get("/api/v1/admin/intel/sources", Access::operator_only,
          [s](ApiRequest&) { return Reply::ok(intel_sources(s)); });
    r.get("/api/v1/admin/setup", Access::operator_only, [s](ApiRequest&) { return Reply::ok(setup(s)); });
}

} // namespace selmora::demo::http
