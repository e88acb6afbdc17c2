/*
 * Formats one line per request and appends it to a buffer shared under m_mutex. A worker thread,
 * started only when logging is enabled, wakes every 100 ms, or sooner once the buffer passes 64
 * KiB. It swaps the buffer out and writes it to m_out without holding the lock. The destructor
 * sets m_stopping, wakes the worker and joins it after the worker's last write.
 */
#include "http/request_log.hpp"

#include "common/clock.hpp"

#include <chrono>

namespace selmora::demo::http {

RequestLog::RequestLog(std::FILE* out, bool enabled) : m_out(out), m_enabled(enabled) {
    if (m_enabled)
        m_thread = std::thread([this] { run(); });
}

RequestLog::~RequestLog() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void RequestLog::request(std::string_view method, std::string_view path, int status, double milliseconds) {
    if (!m_enabled)
        return;
    std::string text = format_iso_datetime(std::chrono::system_clock::now());
    text += ' ';
    text += method;
    text += ' ';
    // Control characters in a decoded path would let a caller forge log lines.
    for (char c : path.substr(0, 300))
        text += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    // 48 bytes hold the widest int status plus a two-decimal duration; snprintf truncates longer
    // output rather than writing past the array.
    char tail[48];
    std::snprintf(tail, sizeof tail, " %d %.2fms", status, milliseconds);
    text += tail;
    line(text);
}

void RequestLog::line(std::string_view text) {
    if (!m_enabled)
        return;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_buffer.append(text);
        m_buffer.push_back('\n');
        wake = m_buffer.size() > 64 * 1024;
    }
    if (wake)
        m_wake.notify_one();
}

void RequestLog::run() {
    std::string pending;
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait_for(lock, std::chrono::milliseconds(100));
        // Swapping leaves m_buffer empty for callers, so the slow write below runs without the
        // lock and line() never waits on the file.
        pending.swap(m_buffer);
        // Stop is read in the same locked step as the swap, so lines appended before the
        // destructor set it are written before the thread returns.
        const bool stopping = m_stopping;
        lock.unlock();
        if (!pending.empty()) {
            std::fwrite(pending.data(), 1, pending.size(), m_out);
            std::fflush(m_out);
            pending.clear();
        }
        if (stopping)
            return;
        lock.lock();
    }
}

} // namespace selmora::demo::http
