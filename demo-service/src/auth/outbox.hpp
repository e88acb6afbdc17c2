#pragma once
// The development outbox: the messages the service would have e-mailed, kept so that browser
// tests can follow a link. Its messages carry link tokens in clear, so it lives in memory only,
// exists only on a development service, and keeps the newest `capacity` messages.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace selmora::demo::auth {

struct OutboxMessage {
    std::string to;
    std::string template_name; // "verify_email", "reset_password"
    std::string token;
    std::string sent_at;
    std::string text = {}; // what the message tells its reader, beside the link
};

class Outbox {
  public:
    static constexpr std::size_t default_capacity = 500;
    explicit Outbox(std::size_t capacity = default_capacity) : m_capacity(capacity) {}

    void send(OutboxMessage message) {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(std::move(message));
        while (m_messages.size() > m_capacity)
            m_messages.pop_front();
    }
    // Newest first; `to` is compared as given (callers normalise it). Empty: every message.
    std::vector<OutboxMessage> to(const std::string& address) const {
        std::lock_guard lock(m_mutex);
        std::vector<OutboxMessage> out;
        for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it)
            if (address.empty() || it->to == address)
                out.push_back(*it);
        return out;
    }
    std::size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_messages.size();
    }

  private:
    mutable std::mutex m_mutex;
    std::size_t m_capacity;
    std::deque<OutboxMessage> m_messages;
};

} // namespace selmora::demo::auth
