#pragma once
// The HTTP/1.1 edge: an event-driven server (Boost.Beast over Asio). Each I/O thread runs its own
// event loop; a connection is dealt to one loop and stays there, and that thread reads it, answers
// quick requests itself and writes the answer. A request that may block (password
// hashing, an injected delay) goes to a pool of workers. An idle or slow client holds a socket and
// a little memory, never a thread. Framing is strict: a body over the limit is
// refused with 413 before more than the limit is read (declared or chunked), and lengths that two
// parsers could read differently are refused with 400.
#include "http/request.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace selmora::demo::http {

struct ServerLimits {
    std::size_t max_body_bytes = 1024 * 1024;
    std::size_t max_header_bytes = 64 * 1024;
    std::chrono::milliseconds header_deadline{10'000}; // the whole first request head, not per byte
    std::chrono::milliseconds idle_keep_alive{5'000};  // between requests on one connection
    std::chrono::milliseconds body_deadline{30'000};
    std::chrono::milliseconds write_deadline{10'000};
    std::size_t max_connections = 4096;
    unsigned io_threads = 2; // one event loop each
    unsigned workers = 64;
};

// What the server calls. handle() runs on an I/O thread when may_block() says the request is quick,
// else on a worker; refuse() shapes the edge's own refusals (400, 413, 431) and must be quick.
class EdgeHandler {
  public:
    virtual ~EdgeHandler() = default;
    virtual bool may_block(const Request& request) const = 0;
    virtual Response handle(const Request& request) = 0;
    virtual Response refuse(int status, const Request& partial) = 0;
};

class Server {
  public:
    Server(EdgeHandler& handler, ServerLimits limits);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Port 0 picks a free one. Answers the port, or -1 when the address cannot be bound.
    int bind(const std::string& host, int port);
    // Serves until stop(); call after bind().
    bool run();
    void stop();
    bool running() const;

    struct Impl; // public only so that the connection type in server.cpp can name it

  private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace selmora::demo::http
