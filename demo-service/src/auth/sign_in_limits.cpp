#include "auth/sign_in_limits.hpp"

#include <algorithm>
#include <utility>

namespace selmora::demo::auth {
namespace {

constexpr std::size_t max_keys = 100'000;

std::string account_key(const std::string& account) {
    return "a:" + account;
}
std::string address_key(const std::string& address) {
    return "i:" + address;
}

} // namespace

Attempt::Attempt(Attempt&& other) noexcept
    : m_limits(std::exchange(other.m_limits, nullptr)), m_account(std::move(other.m_account)),
      m_address(std::move(other.m_address)) {}

Attempt::~Attempt() {
    if (m_limits) {
        std::lock_guard lock(m_limits->m_mutex);
        release();
    }
}

// With the limits' mutex held: frees this attempt's place.
void Attempt::release() {
    m_limits->release(account_key(m_account));
    if (!m_address.empty())
        m_limits->release(address_key(m_address));
}

void Attempt::failed(TimePoint now) {
    if (!m_limits)
        return;
    SignInLimits& limits = *std::exchange(m_limits, nullptr);
    std::lock_guard lock(limits.m_mutex);
    limits.release(account_key(m_account));
    limits.bump(account_key(m_account), limits.m_settings.account_threshold, now);
    if (!m_address.empty()) {
        limits.release(address_key(m_address));
        limits.bump(address_key(m_address), limits.m_settings.address_threshold, now);
    }
}

// A right answer clears the account's count; the address keeps its own, or an attacker could
// reset it by signing in to an account of their own between guesses.
void Attempt::succeeded() {
    if (!m_limits)
        return;
    std::lock_guard lock(m_limits->m_mutex);
    release();
    auto it = m_limits->m_counts.find(account_key(m_account));
    if (it != m_limits->m_counts.end()) {
        if (it->second.in_flight == 0)
            m_limits->m_counts.erase(it);
        else
            it->second = SignInLimits::Count{0, it->second.in_flight, {}, {}};
    }
    m_limits = nullptr;
}

// With the mutex held: how long `key` must wait, counting the attempts still running as
// failures to come.
std::optional<std::chrono::seconds> SignInLimits::refusal(const std::string& key, int threshold, TimePoint now) {
    auto it = m_counts.find(key);
    if (it == m_counts.end())
        return std::nullopt;
    Count& count = it->second;
    if (count.locked_until > now) {
        const auto left = std::chrono::ceil<std::chrono::seconds>(count.locked_until - now);
        return std::max(left, std::chrono::seconds(1));
    }
    const int failures = count.failures > 0 && now - count.last > m_settings.forget_after ? 0 : count.failures;
    // Below the threshold, the running attempts count as the failures they may become; past it,
    // each wait over buys one attempt at a time.
    if (failures >= threshold ? count.in_flight > 0 : failures + count.in_flight >= threshold)
        return m_settings.first_lock;
    return std::nullopt;
}

void SignInLimits::bump(const std::string& key, int threshold, TimePoint now) {
    Count& count = m_counts[key];
    if (count.failures > 0 && now - count.last > m_settings.forget_after)
        count = Count{0, count.in_flight, {}, {}};
    ++count.failures;
    count.last = now;
    if (count.failures >= threshold) {
        // 30 s at the threshold, then twice as long with every further failure, up to the cap.
        const int doublings = std::min(count.failures - threshold, 16);
        const std::chrono::seconds lock =
            std::min<std::chrono::seconds>(m_settings.first_lock * (1LL << doublings), m_settings.max_lock);
        count.locked_until = std::max(count.locked_until, now + lock);
    }
}

void SignInLimits::release(const std::string& key) {
    auto it = m_counts.find(key);
    if (it != m_counts.end() && it->second.in_flight > 0)
        --it->second.in_flight;
}

void SignInLimits::sweep(TimePoint now) {
    if (m_counts.size() <= max_keys)
        return;
    std::erase_if(m_counts, [&](const auto& entry) {
        return entry.second.in_flight == 0 && entry.second.locked_until <= now &&
               now - entry.second.last > m_settings.forget_after;
    });
    if (m_counts.size() > max_keys) // still full: keep only the keys that are shut or busy now
        std::erase_if(m_counts,
                      [&](const auto& entry) { return entry.second.in_flight == 0 && entry.second.locked_until <= now; });
}

std::variant<std::chrono::seconds, Attempt> SignInLimits::begin(const std::string& account, const std::string& address,
                                                                TimePoint now) {
    std::lock_guard lock(m_mutex);
    const std::string a = account_key(account);
    const std::string i = address.empty() ? std::string() : address_key(address);
    auto wait = refusal(a, m_settings.account_threshold, now);
    if (!i.empty())
        if (auto by_address = refusal(i, m_settings.address_threshold, now))
            wait = std::max(wait.value_or(std::chrono::seconds(0)), *by_address);
    if (wait)
        return *wait;
    sweep(now);
    ++m_counts[a].in_flight;
    if (!i.empty())
        ++m_counts[i].in_flight;
    return Attempt(this, account, address);
}

void SignInLimits::reset() {
    std::lock_guard lock(m_mutex);
    // Running attempts keep their places so that their release finds them.
    std::erase_if(m_counts, [](const auto& entry) { return entry.second.in_flight == 0; });
    for (auto& [key, count] : m_counts)
        count = Count{0, count.in_flight, {}, {}};
}

} // namespace selmora::demo::auth
