#include "http/server.hpp"

#include "http/framing.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace selmora::demo::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

struct Server::Impl {
    Impl(EdgeHandler& h, ServerLimits l) : handler(h), limits(l), workers(l.workers) {
        const unsigned count = std::max(1u, limits.io_threads);
        for (unsigned i = 0; i < count; ++i) {
            loops.push_back(std::make_unique<asio::io_context>(1));
            keep.push_back(asio::make_work_guard(*loops.back()));
        }
        acceptor.emplace(*loops.front());
        accept_pause.emplace(*loops.front());
    }

    EdgeHandler& handler;
    ServerLimits limits;
    std::atomic<std::size_t> connections{0};
    std::atomic<bool> serving{false};
    // One event loop per I/O thread. A connection stays on the loop it was accepted onto, so its
    // handlers never run at once and need no strand, and the loops share no locks. Destroyed
    // before the counters above: pending handlers own the sessions.
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep;
    std::size_t next_loop = 0; // touched only by the accepting loop
    // Destroyed before the loops: queued work holds sessions whose sockets belong to a loop.
    asio::thread_pool workers;
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> accept_pause;

    void accept();
};

namespace {

// The peer left, went quiet past a deadline, or we are stopping: nothing to answer.
bool gone(const beast::error_code& error) {
    return error == bhttp::error::end_of_stream || error == bhttp::error::partial_message ||
           error == beast::error::timeout || error == asio::error::eof ||
           error == asio::error::connection_reset || error == asio::error::broken_pipe ||
           error == asio::error::operation_aborted;
}

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, Server::Impl& server) : m_stream(std::move(socket)), m_server(server) {
        beast::error_code ignored;
        const auto peer = m_stream.socket().remote_endpoint(ignored);
        m_remote = ignored ? std::string("-") : peer.address().to_string();
    }
    ~Session() { m_server.connections.fetch_sub(1); }

    void start() { read_head(); }

  private:
    void read_head() {
        m_parser.emplace();
        configure_parser(*m_parser, m_server.limits);
        // One deadline for the whole head: a client that trickles bytes cannot keep extending it.
        m_stream.expires_after(m_first ? m_server.limits.header_deadline : m_server.limits.idle_keep_alive);
        bhttp::async_read_header(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_head(error); });
    }

    void on_head(beast::error_code error) {
        m_first = false;
        if (error)
            return gone(error) ? close() : refuse(status_for(error));
        if (auto status = framing_problem(*m_parser))
            return refuse(*status);
        // Most calls have no body: answer at once rather than go round the loop for an empty read.
        if (m_parser->is_done())
            return on_body({});
        if (beast::iequals(m_parser->get()[bhttp::field::expect], "100-continue")) {
            static const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
            m_stream.expires_after(m_server.limits.write_deadline);
            return asio::async_write(m_stream, asio::buffer(go_on),
                                     [self = shared_from_this()](beast::error_code e, std::size_t) {
                                         if (e)
                                             return self->close();
                                         self->read_body();
                                     });
        }
        read_body();
    }

    void read_body() {
        m_stream.expires_after(m_server.limits.body_deadline);
        bhttp::async_read(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_body(error); });
    }

    void on_body(beast::error_code error) {
        if (error)
            return gone(error) ? close() : refuse(status_for(error));
        auto& message = m_parser->get();
        m_framing =
            Framing{message.keep_alive(), message.method() == bhttp::verb::head, message.version() == 10};
        Request request = to_request(message, m_remote);
        m_parser.reset();
        if (!m_server.handler.may_block(request))
            return write(answer(m_server.handler, request));
        // A call that may block (password hashing, an injected delay) leaves the loop free meanwhile.
        asio::post(m_server.workers, [self = shared_from_this(), request = std::move(request)] {
            auto response = std::make_shared<Response>(answer(self->m_server.handler, request));
            asio::post(self->m_stream.get_executor(), [self, response] { self->write(std::move(*response)); });
        });
    }

    static Response answer(EdgeHandler& handler, const Request& request) {
        try {
            return handler.handle(request);
        } catch (...) {
            Response response;
            response.status = 500;
            response.close = true;
            return response;
        }
    }

    // An answer the edge gives itself; the rest of the request is never read, so the connection ends.
    void refuse(int status) {
        Request partial = m_parser ? to_request(m_parser->get(), m_remote) : Request{};
        partial.body.clear();
        Response response = m_server.handler.refuse(status, partial);
        response.close = true;
        m_refused = true;
        m_framing = Framing{false, false, false};
        write(std::move(response));
    }

    // The head is written from the connection's own buffer and the body from where the answer
    // holds it (its own text, or a text shared with other answers), in one gathered write: a
    // large body is never copied on its way to the socket.
    void write(Response response) {
        if (response.drop) {
            // The peer sees a reset, as when a proxy dies mid-request.
            beast::error_code ignored;
            m_stream.socket().set_option(asio::socket_base::linger(true, 0), ignored);
            m_stream.socket().close(ignored);
            return;
        }
        m_framing.keep_alive = m_framing.keep_alive && !response.close && m_server.serving.load();
        serialize_head(response, m_framing, m_out);
        m_sending = std::move(response);
        const std::string_view body = wire_body(m_sending, m_framing);
        const std::array<asio::const_buffer, 2> parts{asio::buffer(m_out), asio::buffer(body.data(), body.size())};
        m_stream.expires_after(m_server.limits.write_deadline);
        asio::async_write(m_stream, parts,
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                              self->m_sending = Response{}; // the body goes, or its share of a kept one
                              if (error)
                                  return self->close();
                              if (!self->m_framing.keep_alive)
                                  return self->m_refused ? self->linger_close() : self->close();
                              self->release_large_buffers();
                              self->read_head();
                          });
    }

    // A connection that once carried a large body or head gives that memory back between requests.
    void release_large_buffers() {
        constexpr std::size_t keep = 64 * 1024;
        if (m_out.capacity() > keep)
            std::string().swap(m_out);
        if (m_buffer.capacity() > keep && m_buffer.size() == 0)
            m_buffer = beast::flat_buffer();
    }

    // After a refusal the client may still be sending the body we will not read. Closing at once
    // would reset the connection and could destroy our answer in the client's buffers, so stop
    // sending, then read and discard for a moment (bounded in time and bytes), then close.
    void linger_close() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_discard = std::make_unique<char[]>(discard_size);
        m_stream.expires_after(std::chrono::seconds(1));
        drain();
    }
    void drain() {
        m_stream.async_read_some(asio::buffer(m_discard.get(), discard_size),
                                 [self = shared_from_this()](beast::error_code error, std::size_t n) {
                                     self->m_drained += n;
                                     if (error || self->m_drained > self->m_server.limits.max_body_bytes)
                                         return self->close();
                                     self->drain();
                                 });
    }

    void close() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.socket().close(ignored);
    }

    beast::tcp_stream m_stream;
    Server::Impl& m_server;
    beast::flat_buffer m_buffer;
    std::optional<RequestParser> m_parser;
    std::string m_remote;
    std::string m_out;  // the head being written; reused from one request to the next
    Response m_sending; // the answer whose body is being written
    Framing m_framing;
    bool m_first = true;
    bool m_refused = false;
    static constexpr std::size_t discard_size = 16 * 1024;
    std::unique_ptr<char[]> m_discard;
    std::size_t m_drained = 0;
};

} // namespace

void Server::Impl::accept() {
    // Connections are dealt to the loops in turn.
    auto& loop = *loops[next_loop];
    next_loop = (next_loop + 1) % loops.size();
    acceptor->async_accept(loop.get_executor(), [this](beast::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor->is_open())
            return;
        if (error) {
            // Out of file descriptors, most likely: wait a moment rather than spin.
            accept_pause->expires_after(std::chrono::milliseconds(50));
            accept_pause->async_wait([this](beast::error_code e) {
                if (!e)
                    accept();
            });
            return;
        }
        if (connections.fetch_add(1) >= limits.max_connections) {
            connections.fetch_sub(1);
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            socket.set_option(tcp::no_delay(true), error);
            // The session starts on its own loop's thread, never on the accepting one.
            const auto executor = socket.get_executor();
            auto session = std::make_shared<Session>(std::move(socket), *this);
            asio::post(executor, [session] { session->start(); });
        }
        accept();
    });
}

Server::Server(EdgeHandler& handler, ServerLimits limits) : m_impl(std::make_unique<Impl>(handler, limits)) {}

Server::~Server() {
    stop();
}

int Server::bind(const std::string& host, int port) {
    beast::error_code error;
    const auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, error);
    if (error)
        return -1;
    tcp::acceptor& acceptor = *m_impl->acceptor;
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol(), error);
    if (error)
        return -1;
    // SO_REUSEADDR lets a quick restart bind; no SO_REUSEPORT, so a taken port is refused.
    acceptor.set_option(asio::socket_base::reuse_address(true), error);
    acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        beast::error_code ignored;
        acceptor.close(ignored);
        return -1;
    }
    return acceptor.local_endpoint().port();
}

bool Server::run() {
    if (!m_impl->acceptor->is_open())
        return false;
    m_impl->serving = true;
    m_impl->accept();
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < m_impl->loops.size(); ++i)
        threads.emplace_back([this, i] { m_impl->loops[i]->run(); });
    m_impl->loops.front()->run();
    for (auto& thread : threads)
        thread.join();
    beast::error_code ignored;
    m_impl->acceptor->close(ignored);
    return true;
}

void Server::stop() {
    if (!m_impl)
        return;
    m_impl->serving = false;
    for (auto& loop : m_impl->loops)
        loop->stop();
    m_impl->workers.stop();
    m_impl->workers.join();
}

bool Server::running() const {
    return m_impl->serving.load();
}

} // namespace selmora::demo::http
