#pragma once
// A plain loopback TCP client for edge tests that need exact bytes or misbehaving peers.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace selmora::demo::testing {

class RawSocket {
  public:
    explicit RawSocket(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawSocket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    bool connected() const { return m_fd >= 0; }
    // False once the peer has stopped reading (reset or closed).
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    // True when an answer (or the end of the connection) is waiting to be read.
    bool readable() const {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    // Everything until the head and a Content-Length body have arrived, or the peer closes,
    // or `timeout` passes with nothing new.
    std::string answer(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        std::string out;
        char buffer[65536];
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
                break;
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(got));
            const auto head_end = out.find("\r\n\r\n");
            if (head_end == std::string::npos)
                continue;
            const auto length_at = out.find("Content-Length: ");
            const std::size_t length = length_at == std::string::npos || length_at > head_end
                                           ? 0
                                           : std::stoul(out.substr(length_at + 16));
            if (out.size() >= head_end + 4 + length)
                break;
        }
        return out;
    }
    // The status of an answer text, or 0 when there is none.
    static int status(const std::string& answer) {
        if (answer.size() < 12 || !answer.starts_with("HTTP/1.1 "))
            return 0;
        return std::stoi(answer.substr(9, 3));
    }

  private:
    int m_fd = -1;
};

} // namespace selmora::demo::testing
