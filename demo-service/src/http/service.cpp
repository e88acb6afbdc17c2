/*
 * Builds the demo service and answers each request the HTTP edge hands it. The constructor sets up
 * store, areas and router and seeds accounts; bind() fixes the origin used for links and billing;
 * run() serves until stop() while a ticker thread replays the demo bot and then drives the bot
 * scheduler. handle() answers CORS preflights at once; other calls may meet an injected fault,
 * else dispatch() applies the route's access checks and calls its handler. write() turns each
 * Reply into the wire Response, and refuse() shapes the edge's own refusals the same way.
 */
#include "http/service.hpp"

#include "bot/demo_seed.hpp"
#include "http/cors.hpp"
#include "http/errors.hpp"

#include <chrono>
#include <exception>
#include <thread>

namespace selmora::demo::http {
namespace {

bool is_api_call(std::string_view path) {
    return path.starts_with("/api/v1/");
}

// Auth and dev calls never get injected faults, so tests can still sign in and change the fault
// settings while faults are on.
bool fault_exempt(std::string_view path) {
    return path.starts_with("/api/v1/auth/") || path.starts_with("/api/v1/dev/");
}

// The scheme matches in any case, must be followed by exactly one space, and further leading
// spaces are dropped: "bearer   abc" gives "abc", while "Bearer" or "Bearerabc" give an empty
// token. Trailing spaces stay in the token.
std::string_view bearer(std::string_view value) {
    if (value.size() < 7)
        return {};
    for (std::size_t i = 0; i < 6; ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != "bearer"[i])
            return {};
    if (value[6] != ' ')
        return {};
    value.remove_prefix(7);
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    return value;
}

// The configured limits are overridden with the fixed max_body_bytes, so the Server built from
// m_config.limits refuses bodies over it with 413.
ServiceConfig with_body_limit(ServiceConfig config) {
    config.limits.max_body_bytes = max_body_bytes;
    return config;
}

} // namespace

// m_outbox exists only in development; elsewhere areas get a null outbox, and the dev block below,
// the only place that dereferences it, never runs.
Service::Service(ServiceConfig config)
    : m_config(with_body_limit(std::move(config))), m_clock(m_config.now), m_store(m_config.data, m_config.key_file),
      m_outbox(m_config.development ? std::make_unique<auth::Outbox>(m_config.outbox_capacity) : nullptr),
      m_areas(m_config, m_store, m_clock, m_outbox.get()), m_faults(m_config.seed),
      m_log(stdout, m_config.request_log), m_server(*this, m_config.limits) {
    m_faults.set(m_config.faults);
    // Read before seed() touches the store, so a store created just now still counts as new after
    // seeding.
    const bool new_store = m_store.fresh();
    // The returned ids line up with m_config.seeded by index; an id of 0 is skipped below, and
    // both loops stop at the shorter of the two.
    m_seeded_ids = m_areas.accounts.seed(m_config.seeded);
    if (m_config.seed_bot)
        m_areas.scheduler.hold(); // until run() has replayed the demo (or found it done before)
    // Demo broker connections go only to non-free seeded accounts, and only when the store is new.
    if (m_config.seed_broker_connections && new_store)
        for (std::size_t i = 0; i < m_seeded_ids.size() && i < m_config.seeded.size(); ++i)
            if (m_seeded_ids[i] != 0 && m_config.seeded[i].plan != auth::Plan::free)
                m_areas.brokers.seed_demo_connection(m_seeded_ids[i]);
    if (m_config.development) {
        const DevServices dev{m_clock,         m_faults,          m_areas.accounts,
                              *m_outbox,       m_config.links,    m_areas.billing,
                              m_areas.telegram, m_areas.security, m_areas.bot};
        register_routes(m_router, m_areas, m_clock, &dev);
    } else {
        register_routes(m_router, m_areas, m_clock, nullptr);
    }
}

Service::~Service() {
    stop();
}

int Service::bind(const std::string& host, int port) {
    const int bound = m_server.bind(host, port);
    // A failed bind answers -1, and the link base and billing origin are then left untouched.
    if (bound > 0) {
        const bool ipv6 = host.find(':') != std::string::npos;
        const std::string origin = !m_config.public_origin.empty()
                                       ? m_config.public_origin
                                       : "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(bound);
        m_areas.wire.set_link_base(origin);
        m_areas.billing.set_origin(origin);
    }
    return bound;
}

bool Service::run() {
    {
        std::lock_guard lock(m_tick_mutex);
        // Cleared so that a run() after an earlier stop starts ticking again.
        m_stopping = false;
    }
    std::thread ticker([this] {
        // The demo's replay runs here, after the port is open: a slow replay never keeps the
        // service from answering, and the bot's calls wait for it to finish.
        if (m_config.seed_bot) {
            // Only the first pro, non-admin seeded account is replayed; the break ends the search
            // after it even when its replay throws.
            std::optional<bot::UserId> replayed_for;
            for (std::size_t i = 0; i < m_seeded_ids.size() && i < m_config.seeded.size(); ++i)
                if (m_config.seeded[i].plan == auth::Plan::pro && !m_config.seeded[i].is_admin) {
                    try {
                        // The strategies trade on the account's practice broker when it has one.
                        std::optional<bot::Id> broker;
                        // The first connection that can trade, has trading enabled and uses no
                        // real money wins; with none, the replay runs without a broker.
                        for (const brokers::Connection& c : m_areas.brokers.list(m_seeded_ids[i]))
                            if (!broker && c.can_trade && c.trade_enabled && !c.real_money)
                                broker = c.id;
                        if (bot::seed_demo_bot(m_areas.bot, m_areas.evaluated_days, m_areas.market,
                                               m_seeded_ids[i], m_clock.now(), broker) > 0)
                            replayed_for = m_seeded_ids[i];
                    } catch (const std::exception& error) {
                        m_log.line(std::string("error: the demo bot's replay: ") + error.what());
                    }
                    break;
                }
            // Released whether or not the replay succeeded, so the scheduler held in the
            // constructor always resumes; the track record is seeded only after a replay that
            // reported work.
            m_areas.scheduler.release();
            if (replayed_for) {
                try {
                    bot::seed_demo_track_record(m_areas.track_record, m_areas.market, *replayed_for, m_clock.now());
                } catch (const std::exception& error) {
                    m_log.line(std::string("error: the demo track record: ") + error.what());
                }
            }
        }
        std::unique_lock lock(m_tick_mutex);
        while (!m_stopping) {
            // The lock is dropped during the tick so run() can set m_stopping without waiting on a
            // slow evaluation.
            lock.unlock();
            try {
                m_areas.scheduler.tick();
                m_areas.admin.worker_ran("bot_scheduler", true);
            } catch (const std::exception& error) {
                m_log.line(std::string("error: bot evaluation: ") + error.what());
                m_areas.admin.worker_ran("bot_scheduler", false);
                m_areas.admin.record_error(std::string("bot evaluation: ") + error.what());
            }
            lock.lock();
            // Waits bot_tick_seconds or until m_stopping; the predicate also catches a stop set
            // while the tick ran, before this wait began.
            m_tick_wake.wait_for(lock, std::chrono::seconds(bot_tick_seconds), [this] { return m_stopping; });
        }
    });
    // Blocks until stop(); when nothing was bound it returns false at once, and the ticker is
    // still stopped and joined below.
    const bool served = m_server.run();
    {
        std::lock_guard lock(m_tick_mutex);
        m_stopping = true;
    }
    m_tick_wake.notify_all();
    ticker.join();
    return served;
}

bool Service::running() const {
    return m_server.running();
}

void Service::stop() {
    m_server.stop();
}

// Only an allowed Origin is echoed, and Vary keeps caches from serving one origin's answer to
// another.
void Service::allow_origin(const Request& request, Response& response) {
    const std::string origin = request.header("Origin");
    if (!origin.empty() && origin_allowed(origin)) {
        response.set_header("Access-Control-Allow-Origin", origin);
        response.set_header("Vary", "Origin");
    }
}

// POSTs to auth go to a worker every time; other API calls go there only while faults may delay,
// because inject_fault sleeps on the calling thread.
bool Service::may_block(const Request& request) const {
    if (request.method == "POST" && request.path.starts_with("/api/v1/auth/"))
        return true;
    return is_api_call(request.path) && !fault_exempt(request.path) && m_faults.may_delay();
}

Response Service::refuse(int status, const Request& partial) {
    Response response;
    allow_origin(partial, response);
    write(Reply{status, nullptr, false}, response);
    response.close = true;
    // A refusal before the request line was parsed logs "-" as its method and 0 ms.
    m_log.request(partial.method.empty() ? "-" : partial.method, partial.path, status, 0);
    return response;
}

Response Service::handle(const Request& request) {
    const auto started = std::chrono::steady_clock::now();
    Response response;
    allow_origin(request, response);
    const std::string origin = request.header("Origin");
    Reply reply;
    try {
        // Only OPTIONS with Access-Control-Request-Method counts as a preflight; a plain OPTIONS
        // is routed like any other call.
        if (request.method == "OPTIONS" && request.has_header("Access-Control-Request-Method")) {
            // Preflight: answered for any path, before routing and faults.
            if (!origin_allowed(origin)) {
                reply = Reply{400, "Disallowed CORS origin", false};
            } else if (!method_allowed(request.header("Access-Control-Request-Method")) ||
                       !headers_allowed(request.header("Access-Control-Request-Headers"))) {
                reply = Reply{400, "Disallowed CORS request: method or header not allowed", false};
            } else {
                response.set_header("Access-Control-Allow-Methods", std::string(cors_allowed_methods));
                response.set_header("Access-Control-Allow-Headers", std::string(cors_allowed_headers));
                response.set_header("Access-Control-Max-Age", "600");
                reply = Reply::no_content();
            }
            write(std::move(reply), response);
        } else if (!inject_fault(request, response)) {
            reply = dispatch(request, response);
            write(std::move(reply), response);
        }
    } catch (const std::exception& error) {
        // A failed store write lands here: nothing was changed in memory, and the caller is told.
        m_log.line(std::string("error: ") + request.method + " " + request.path + ": " + error.what());
        m_areas.admin.record_error(request.method + " " + request.path + ": " + error.what());
        // A 500 drops the Bearer challenge dispatch may have added, but keeps the CORS headers.
        response.headers.erase(std::remove_if(response.headers.begin(), response.headers.end(),
                                              [](const auto& h) { return h.first == "WWW-Authenticate"; }),
                               response.headers.end());
        write(Reply{500, nullptr, false}, response);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // A dropped connection is logged with status 0, since no status reaches the client.
    m_log.request(request.method, request.path, response.drop ? 0 : response.status, ms);
    return response;
}

bool Service::inject_fault(const Request& request, Response& response) {
    if (!is_api_call(request.path) || fault_exempt(request.path))
        return false;
    const faults::FaultDecision decision = m_faults.decide();
    // The delay applies before any action, so a decision of none with a delay only slows the call.
    if (decision.delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(decision.delay_ms));
    switch (decision.action) {
    case faults::FaultDecision::Action::none:
        return false;
    case faults::FaultDecision::Action::status:
        write(Reply{decision.status, nullptr, false}, response);
        return true;
    case faults::FaultDecision::Action::nonjson:
        // A proxy-style HTML page rather than JSON, to exercise clients' handling of bodies they
        // cannot parse.
        response.status = 502;
        response.content_type = "text/html";
        response.body = "<html><body><h1>502 Bad Gateway</h1></body></html>\n";
        return true;
    case faults::FaultDecision::Action::reset:
        // The server resets the connection instead of writing an answer.
        response.drop = true;
        return true;
    }
    return false;
}

Reply Service::dispatch(const Request& request, Response& response) {
    // Dev calls are screened by Origin and Content-Type before routing; a non-empty refusal gives
    // 403.
    if (request.path.starts_with("/api/v1/dev/"))
        if (const auto refusal = dev_call_refusal(request.header("Origin"), request.header("Content-Type"));
            !refusal.empty())
            return Reply::error(ErrorKind::forbidden, std::string(refusal));
    const Router::Match match = m_router.find(request.method, request.path);
    if (!match.route)
        return Reply{match.method_mismatch ? 405 : 404, nullptr, false};
    const Route& route = *match.route;
    ApiRequest api(request, match.params);
    // Checks run in a fixed order: token, IP allow-list, operator role, the route's own input
    // check, then step-up, each returning its refusal.
    if (route.access != Access::open) {
        api.principal = m_areas.accounts.authenticate(bearer(request.header("Authorization")));
        if (!api.principal) {
            response.set_header("WWW-Authenticate", "Bearer");
            return Reply::error(ErrorKind::unauthenticated,
                                "Not authenticated: the access token is missing, expired or revoked.");
        }
        // An account with an allow-list answers only its addresses, whatever the token.
        if (!m_areas.security.admits(api.principal->user_id, request.remote))
            return Reply::error(ErrorKind::forbidden,
                                "This account only accepts requests from the addresses on its IP allow-list, and " +
                                    (request.remote.empty() ? std::string("yours") : request.remote) +
                                    " is not one of them.");
        // Operator calls are refused to anyone else before their input is judged or step-up is
        // asked for: a non-operator learns nothing about them beyond this refusal.
        if (route.access == Access::operator_only || route.access == Access::operator_sensitive) {
            const auto me = m_areas.accounts.me(api.principal->user_id);
            if (!me || !me->is_admin)
                return Reply::error(ErrorKind::forbidden, "Only an operator account can use the admin console.");
        }
        if (route.access == Access::sensitive || route.access == Access::operator_sensitive) {
            // Input that would be refused anyway is refused before the password is asked for.
            if (route.check)
                if (auto refusal = route.check(api))
                    return std::move(*refusal);
            // Step-up proof travels in the X-Step-Up header and is checked against the
            // authenticated principal.
            if (!m_areas.accounts.step_up_valid(*api.principal, request.header("X-Step-Up")))
                return Reply::error(coded_error(ErrorKind::forbidden, "step_up_required"));
        }
    }
    return route.handler(api);
}

void Service::write(Reply&& reply, Response& response) {
    response.status = reply.status;
    // An empty Reply sets only the status and leaves any body already set.
    if (reply.empty)
        return;
    // A content type marks a raw-text reply: its headers are copied, and shared_text is used in
    // preference to text, so the server can send a shared body without copying it.
    if (!reply.content_type.empty()) {
        for (const auto& [name, value] : reply.headers)
            response.set_header(name, value);
        response.content_type = reply.content_type;
        if (reply.shared_text)
            response.shared_body = std::move(reply.shared_text);
        else
            response.body = std::move(reply.text);
        return;
    }
    // Texts typed by users may hold broken UTF-8; replace it rather than fail the answer.
    auto text = [](const nlohmann::json& body) {
        // Compact output with non-ASCII left as UTF-8; bytes that are not valid UTF-8 become
        // replacement characters.
        return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    response.content_type = "application/json";
    // Statuses from 400 up are wrapped by error_body: Reply{404, nullptr, false} becomes
    // error_body(404, null).
    response.body = reply.status >= 400 ? text(error_body(reply.status, reply.body)) : text(reply.body);
}

} // namespace selmora::demo::http
