#pragma once
// Faults on demand for resilience tests: "500:0.1,nonjson:0.05,delay:0.05@3000,reset:0.02".
#include "common/area_error.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace selmora::demo::faults {

struct FaultRule {
    enum class Kind { status, nonjson, delay, reset };
    Kind kind = Kind::status;
    int status = 500;       // Kind::status only
    double probability = 0; // 0..1
    int delay_ms = 0;       // Kind::delay only
    bool operator==(const FaultRule&) const = default;
};

// An empty or blank text means no faults. Errors name the piece that is wrong.
Result<std::vector<FaultRule>> parse_faults(std::string_view text);
std::string format_faults(const std::vector<FaultRule>& rules);

struct FaultDecision {
    int delay_ms = 0; // applied first, then the action
    enum class Action { none, status, nonjson, reset } action = Action::none;
    int status = 0;
};

class FaultInjector {
  public:
    explicit FaultInjector(std::uint64_t seed) : m_random(seed ^ 0x5e1f00d5ULL) {}
    void set(std::vector<FaultRule> rules);
    std::vector<FaultRule> rules() const;
    // Each rule draws on its own; delays add up, the first action that fires wins.
    FaultDecision decide();
    // A delay rule is set: a call may sleep in decide().
    bool may_delay() const { return m_delay.load(std::memory_order_relaxed); }

  private:
    mutable std::mutex m_mutex;
    std::atomic<bool> m_any{false}; // keeps the common no-fault path lock-free
    std::atomic<bool> m_delay{false};
    std::vector<FaultRule> m_rules;
    std::mt19937_64 m_random;
};

} // namespace selmora::demo::faults
