#pragma once
// Failed sign-ins, counted per account and per address. A few mistakes cost nothing; from the
// threshold on, each further failure shuts the key for twice as long as the last, up to a cap,
// so guessing a password slows to a crawl while its owner waits at most the cap. Memory only:
// a restart forgets the counts, which costs an attacker a restart of our service to gain.
#include "common/clock.hpp"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace selmora::demo::auth {

struct SignInLimitSettings {
    int account_threshold = 5;  // failures for one account before it is shut for a while
    int address_threshold = 20; // failures from one address (any accounts)
    std::chrono::seconds first_lock{30};
    std::chrono::seconds max_lock{15 * 60};
    std::chrono::seconds forget_after{15 * 60}; // a quiet key starts counting afresh
};

class SignInLimits {
  public:
    explicit SignInLimits(SignInLimitSettings settings = {}) : m_settings(settings) {}

    // How long until `account` or `address` may try again; nullopt: now.
    std::optional<std::chrono::seconds> wait(const std::string& account, const std::string& address,
                                             TimePoint now) const;
    void failed(const std::string& account, const std::string& address, TimePoint now);
    // A right password clears the account's count; the address keeps its own, or an attacker
    // could reset it by signing in to an account of their own between guesses.
    void succeeded(const std::string& account);
    void reset(); // development switch for tests

  private:
    struct Count {
        int failures = 0;
        TimePoint last;
        TimePoint locked_until;
    };
    void bump(const std::string& key, int threshold, TimePoint now);
    std::optional<std::chrono::seconds> wait_for(const std::string& key, TimePoint now) const;

    SignInLimitSettings m_settings;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Count> m_counts;
};

} // namespace selmora::demo::auth
