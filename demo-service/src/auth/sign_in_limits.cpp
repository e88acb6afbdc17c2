#include "auth/sign_in_limits.hpp"

#include <algorithm>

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

std::optional<std::chrono::seconds> SignInLimits::wait_for(const std::string& key, TimePoint now) const {
    auto it = m_counts.find(key);
    if (it == m_counts.end() || it->second.locked_until <= now)
        return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::seconds>(it->second.locked_until - now);
    return std::max(left, std::chrono::seconds(1));
}

std::optional<std::chrono::seconds> SignInLimits::wait(const std::string& account, const std::string& address,
                                                       TimePoint now) const {
    std::lock_guard lock(m_mutex);
    auto a = wait_for(account_key(account), now);
    auto b = address.empty() ? std::nullopt : wait_for(address_key(address), now);
    if (a && b)
        return std::max(*a, *b);
    return a ? a : b;
}

void SignInLimits::bump(const std::string& key, int threshold, TimePoint now) {
    Count& count = m_counts[key];
    if (count.failures > 0 && now - count.last > m_settings.forget_after)
        count = Count{};
    ++count.failures;
    count.last = now;
    if (count.failures >= threshold) {
        // 30 s at the threshold, then twice as long with every further failure, up to the cap.
        const int doublings = std::min(count.failures - threshold, 16);
        const std::chrono::seconds lock = std::min<std::chrono::seconds>(m_settings.first_lock * (1LL << doublings), m_settings.max_lock);
        count.locked_until = now + lock;
    }
}

void SignInLimits::failed(const std::string& account, const std::string& address, TimePoint now) {
    std::lock_guard lock(m_mutex);
    if (m_counts.size() > max_keys)
        std::erase_if(m_counts, [&](const auto& entry) {
            return entry.second.locked_until <= now && now - entry.second.last > m_settings.forget_after;
        });
    if (m_counts.size() > max_keys) // still full: keep only the keys that are shut now
        std::erase_if(m_counts, [&](const auto& entry) { return entry.second.locked_until <= now; });
    bump(account_key(account), m_settings.account_threshold, now);
    if (!address.empty())
        bump(address_key(address), m_settings.address_threshold, now);
}

void SignInLimits::succeeded(const std::string& account) {
    std::lock_guard lock(m_mutex);
    m_counts.erase(account_key(account));
}

void SignInLimits::reset() {
    std::lock_guard lock(m_mutex);
    m_counts.clear();
}

} // namespace selmora::demo::auth
