#pragma once
// The service: every area behind one HTTP edge, over one store. main.cpp builds one from the
// command line; tests build one on an ephemeral port (or drive handle() without sockets).
#include "auth/accounts.hpp"
#include "auth/outbox.hpp"
#include "common/clock.hpp"
#include "faults/faults.hpp"
#include "http/areas.hpp"
#include "http/request_log.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace selmora::demo::http {

inline constexpr std::size_t max_body_bytes = 1024 * 1024;

class Service final : public EdgeHandler {
  public:
    // Throws store::StoreError (a file it must not open) or std::invalid_argument (bad seed data).
    explicit Service(ServiceConfig config);
    ~Service() override;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds and listens; port 0 picks a free one. Answers the port, or -1 when the address cannot be bound.
    int bind(const std::string& host, int port);
    // Serves until stop(); call after bind(). While it serves, the bot evaluates each session
    // once its close has passed (checked every bot_tick_seconds and on every bot call).
    bool run();
    void stop();
    bool running() const;

    // Password hashing (sign-in, registration, resets, step-up) and injected delays block.
    bool may_block(const Request& request) const override;
    Response handle(const Request& request) override;
    Response refuse(int status, const Request& partial) override;

    Clock& clock() { return m_clock; }
    auth::Accounts& accounts() { return m_areas.accounts; }
    faults::FaultInjector& fault_injector() { return m_faults; }
    const auth::Outbox* outbox() const { return m_outbox.get(); }
    const std::vector<std::uint64_t>& seeded_ids() const { return m_seeded_ids; }

  private:
    Reply dispatch(const Request& request, Response& response);
    // Moves the reply's text into the response: a large answer is not copied on its way out.
    void write(Reply&& reply, Response& response);
    bool inject_fault(const Request& request, Response& response);
    void allow_origin(const Request& request, Response& response);

    ServiceConfig m_config;
    Clock m_clock;
    store::Store m_store;
    std::unique_ptr<auth::Outbox> m_outbox; // development services only
    Areas m_areas;
    faults::FaultInjector m_faults;
    Router m_router;
    RequestLog m_log;
    std::vector<std::uint64_t> m_seeded_ids;
    Server m_server;

    std::mutex m_tick_mutex;
    std::condition_variable m_tick_wake;
    bool m_stopping = false;
};

inline constexpr int bot_tick_seconds = 30;

} // namespace selmora::demo::http
