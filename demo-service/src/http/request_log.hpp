#pragma once
// One line per request, written by a background thread so that a slow terminal never
// stalls a request: callers only append to a buffer under a short lock.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace selmora::demo::http {

class RequestLog {
  public:
    RequestLog(std::FILE* out, bool enabled);
    ~RequestLog(); // flushes what is left
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Method, path (never the query, which may carry tokens), status, duration.
    void request(std::string_view method, std::string_view path, int status, double milliseconds);
    void line(std::string_view text);
    bool enabled() const { return m_enabled; }

  private:
    void run();

    std::FILE* m_out;
    bool m_enabled;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_buffer;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace selmora::demo::http
