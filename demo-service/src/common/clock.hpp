#pragma once
// The service's one source of "now": the real clock, or a moment pinned by --now or the
// development clock call so that tests can stand at an open or closed market.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selmora::demo {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
  public:
    Clock() = default;
    explicit Clock(std::optional<TimePoint> pinned) { pin(pinned); }

    TimePoint now() const {
        if (m_pinned.load(std::memory_order_acquire)) {
            return TimePoint(std::chrono::microseconds(m_pinned_us.load(std::memory_order_acquire)));
        }
        return std::chrono::system_clock::now();
    }
    // A pinned clock stands still; nullopt returns to the real clock.
    void pin(std::optional<TimePoint> at) {
        if (at) {
            m_pinned_us.store(
                std::chrono::duration_cast<std::chrono::microseconds>(at->time_since_epoch()).count(),
                std::memory_order_release);
            m_pinned.store(true, std::memory_order_release);
        } else {
            m_pinned.store(false, std::memory_order_release);
        }
    }
    // Moves a pinned clock forward (tests of expiry); no effect on the real clock.
    void advance(std::chrono::seconds by) {
        if (m_pinned.load())
            m_pinned_us.fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(by).count());
    }
    bool pinned() const { return m_pinned.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> m_pinned{false};
    std::atomic<std::int64_t> m_pinned_us{0};
};

// "2026-03-02T15:30:00Z", "…+01:00", "…-05:00", fractional seconds allowed; no zone means UTC.
std::optional<TimePoint> parse_iso_datetime(std::string_view text);
// UTC, whole seconds: "2026-03-02T15:30:00Z".
std::string format_iso_datetime(TimePoint at);

} // namespace selmora::demo
