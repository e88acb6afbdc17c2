#pragma once
// The service: every area behind one HTTP edge. main.cpp builds one from the command line;
// tests build one on an ephemeral port.
#include "auth/accounts.hpp"
#include "common/clock.hpp"
#include "faults/faults.hpp"
#include "http/request_log.hpp"
#include "http/router.hpp"
#include "market/market.hpp"
#include "risk/risk.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace selmora::demo::http {

inline constexpr std::size_t max_body_bytes = 1024 * 1024;

struct ServiceConfig {
    std::uint64_t seed = 1;
    std::optional<TimePoint> now;
    auth::AccountSettings accounts;
    std::vector<faults::FaultRule> faults;
    bool development = true; // the /api/v1/dev/ calls exist
    unsigned threads = 64;
    bool request_log = true;
    std::vector<auth::SeedAccount> seeded;
};

class Service {
  public:
    explicit Service(ServiceConfig config);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds and listens; port 0 picks a free one. Answers the port, or -1 when the address cannot be bound.
    int bind(const std::string& host, int port);
    // Serves until stop(); call after bind().
    bool run();
    void stop();
    bool running() const;

    Clock& clock() { return m_clock; }
    auth::Accounts& accounts() { return m_accounts; }
    faults::FaultInjector& fault_injector() { return m_faults; }
    const std::vector<std::uint64_t>& seeded_ids() const { return m_seeded_ids; }

  private:
    void register_routes();
    void register_auth_routes();
    void register_account_routes();
    void register_market_routes();
    void register_risk_routes();
    void register_dev_routes();
    void handle(const httplib::Request& req, httplib::Response& res);
    Reply dispatch(const httplib::Request& req, httplib::Response& res);
    void write(const Reply& reply, httplib::Response& res);
    bool inject_fault(const httplib::Request& req, httplib::Response& res);

    ServiceConfig m_config;
    Clock m_clock;
    auth::Accounts m_accounts;
    risk::RiskBook m_risk;
    faults::FaultInjector m_faults;
    market::Market m_market;
    Router m_router;
    RequestLog m_log;
    std::vector<std::uint64_t> m_seeded_ids;
    std::unique_ptr<httplib::Server> m_server;
};

} // namespace selmora::demo::http
