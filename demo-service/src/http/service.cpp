#include "http/service.hpp"

#include "http/cors.hpp"
#include "http/errors.hpp"

#include <httplib.h>

#include <chrono>
#include <exception>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace selmora::demo::http {
namespace {

bool is_api_call(std::string_view path) {
    return path.starts_with("/api/v1/");
}

bool fault_exempt(std::string_view path) {
    return path.starts_with("/api/v1/auth/") || path.starts_with("/api/v1/dev/");
}

std::string_view bearer(const std::string& authorization) {
    std::string_view value = authorization;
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

// Drops the connection that carries this request without answering: the peer sees a reset,
// as when a proxy dies mid-request. httplib gives handlers no socket, so find it by its peer.
void drop_connection(const httplib::Request& req) {
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        int port = -1;
        if (peer.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
        else if (peer.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
        if (port != req.remote_port)
            continue;
        sockaddr_storage local{};
        length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            continue;
        int local_port = -1;
        if (local.ss_family == AF_INET)
            local_port = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        else if (local.ss_family == AF_INET6)
            local_port = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
        if (local_port != req.local_port)
            continue;
        linger abort_on_close{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
}

} // namespace

Service::Service(ServiceConfig config)
    : m_config(std::move(config)), m_clock(m_config.now), m_accounts(m_clock, m_config.accounts),
      m_faults(m_config.seed), m_market(m_config.seed), m_log(stdout, m_config.request_log),
      m_server(std::make_unique<httplib::Server>()) {
    m_faults.set(m_config.faults);
    for (const auto& account : m_config.seeded)
        m_seeded_ids.push_back(m_accounts.seed(account));
    register_routes();

    httplib::Server& server = *m_server;
    const unsigned threads = m_config.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(max_body_bytes);
    // httplib sends headers and body in separate writes; without this, Nagle's algorithm and
    // delayed ACKs hold every keep-alive answer for ~40 ms.
    server.set_tcp_nodelay(true);
    // httplib's default adds SO_REUSEPORT, which would let a second service share a taken port
    // silently; keep only SO_REUSEADDR so a quick restart still binds.
    server.set_socket_options([](int socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_keep_alive_max_count(100000);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(10);
    server.set_write_timeout(10);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    server.Options(".*", handler);
    // Answers httplib makes by itself (413 for a large body, 400 for a broken request line)
    // get the same error shape and CORS headers as ours.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            const std::string origin = req.get_header_value("Origin");
            if (origin_allowed(origin)) {
                res.set_header("Access-Control-Allow-Origin", origin);
                res.set_header("Vary", "Origin");
            }
            res.set_content(error_body(res.status).dump(), "application/json");
            m_log.request(req.method.empty() ? "-" : req.method, req.path, res.status, 0);
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(error_body(500).dump(), "application/json");
    });
}

Service::~Service() {
    stop();
}

int Service::bind(const std::string& host, int port) {
    if (port == 0)
        return m_server->bind_to_any_port(host);
    return m_server->bind_to_port(host, port) ? port : -1;
}

bool Service::run() {
    return m_server->listen_after_bind();
}

bool Service::running() const {
    return m_server && m_server->is_running();
}

void Service::stop() {
    if (m_server && m_server->is_running())
        m_server->stop();
}

void Service::handle(const httplib::Request& req, httplib::Response& res) {
    const auto started = std::chrono::steady_clock::now();
    const std::string origin = req.get_header_value("Origin");
    if (!origin.empty() && origin_allowed(origin)) {
        res.set_header("Access-Control-Allow-Origin", origin);
        res.set_header("Vary", "Origin");
    }
    Reply reply;
    try {
        if (req.method == "OPTIONS" && req.has_header("Access-Control-Request-Method")) {
            // Preflight: answered for any path, before routing and faults.
            if (!origin_allowed(origin)) {
                reply = Reply{400, "Disallowed CORS origin", false};
            } else if (!method_allowed(req.get_header_value("Access-Control-Request-Method")) ||
                       !headers_allowed(req.get_header_value("Access-Control-Request-Headers"))) {
                reply = Reply{400, "Disallowed CORS request: method or header not allowed", false};
            } else {
                res.set_header("Access-Control-Allow-Methods", std::string(cors_allowed_methods));
                res.set_header("Access-Control-Allow-Headers", std::string(cors_allowed_headers));
                res.set_header("Access-Control-Max-Age", "600");
                reply = Reply::no_content();
            }
            write(reply, res);
        } else if (!inject_fault(req, res)) {
            reply = dispatch(req, res);
            write(reply, res);
        }
    } catch (const std::exception& error) {
        m_log.line(std::string("error: ") + req.method + " " + req.path + ": " + error.what());
        write(Reply{500, nullptr, false}, res);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    m_log.request(req.method, req.path, res.status, ms);
}

bool Service::inject_fault(const httplib::Request& req, httplib::Response& res) {
    if (!is_api_call(req.path) || fault_exempt(req.path))
        return false;
    const faults::FaultDecision decision = m_faults.decide();
    if (decision.delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(decision.delay_ms));
    switch (decision.action) {
    case faults::FaultDecision::Action::none:
        return false;
    case faults::FaultDecision::Action::status:
        write(Reply{decision.status, nullptr, false}, res);
        return true;
    case faults::FaultDecision::Action::nonjson:
        res.status = 502;
        res.set_content("<html><body><h1>502 Bad Gateway</h1></body></html>\n", "text/html");
        return true;
    case faults::FaultDecision::Action::reset:
        drop_connection(req);
        res.status = 500;
        res.set_content("", "text/plain");
        return true;
    }
    return false;
}

Reply Service::dispatch(const httplib::Request& req, httplib::Response& res) {
    const Router::Match match = m_router.find(req.method, req.path);
    if (!match.route || (match.route->development_only && !m_config.development))
        return Reply{match.method_mismatch ? 405 : 404, nullptr, false};
    const Route& route = *match.route;
    ApiRequest request(req, match.params);
    if (route.access != Access::open) {
        request.principal = m_accounts.authenticate(bearer(req.get_header_value("Authorization")));
        if (!request.principal) {
            res.set_header("WWW-Authenticate", "Bearer");
            return Reply{401, "Not authenticated: the access token is missing, expired or revoked.", false};
        }
        if (route.access == Access::sensitive &&
            !m_accounts.step_up_valid(*request.principal, req.get_header_value("X-Step-Up")))
            return Reply::error(coded_error(403, "step_up_required"));
    }
    return route.handler(request);
}

void Service::write(const Reply& reply, httplib::Response& res) {
    res.status = reply.status;
    if (reply.empty)
        return;
    // Texts typed by users may hold broken UTF-8; replace it rather than fail the answer.
    auto text = [](const nlohmann::json& body) {
        return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    res.set_content(reply.status >= 400 ? text(error_body(reply.status, reply.body)) : text(reply.body),
                    "application/json");
}

void Service::register_routes() {
    register_auth_routes();
    register_account_routes();
    register_market_routes();
    register_risk_routes();
    register_dev_routes();
}

} // namespace selmora::demo::http
