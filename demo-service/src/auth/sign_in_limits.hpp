#pragma once
// Failed sign-ins and step-ups, counted per account and per address. A few mistakes cost
// nothing; from the threshold on, each further failure shuts the key for twice as long as the
// last, up to a cap, so guessing a password slows to a crawl while its owner waits at most the
// cap. Memory only: a restart forgets the counts, which costs an attacker a restart of our
// service to gain.
//
// An attempt is admitted before its password is hashed and counts against the threshold while
// it runs: a burst sent at once cannot have more answers checked than the threshold allows.
#include "common/clock.hpp"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

namespace selmora::demo::auth {

struct SignInLimitSettings {
    int account_threshold = 5;  // failures for one account before it is shut for a while
    int address_threshold = 20; // failures from one address (any accounts)
    std::chrono::seconds first_lock{30};
    std::chrono::seconds max_lock{15 * 60};
    std::chrono::seconds forget_after{15 * 60}; // a quiet key starts counting afresh
};

class SignInLimits;

// One admitted attempt. Say how it ended with `failed` or `succeeded`; ending it any other way
// (a refusal that is no guess, an exception) only frees its place.
class Attempt {
  public:
    Attempt(Attempt&& other) noexcept;
    Attempt& operator=(Attempt&&) = delete;
    Attempt(const Attempt&) = delete;
    ~Attempt();
    void failed(TimePoint now);
    void succeeded();

  private:
    friend class SignInLimits;
    Attempt(SignInLimits* limits, std::string account, std::string address)
        : m_limits(limits), m_account(std::move(account)), m_address(std::move(address)) {}
    void release();
    SignInLimits* m_limits;
    std::string m_account;
    std::string m_address;
};

class SignInLimits {
  public:
    explicit SignInLimits(SignInLimitSettings settings = {}) : m_settings(settings) {}

    // Admits an attempt for `account` from `address` (empty: not counted by address), or
    // answers how long until one may be made.
    std::variant<std::chrono::seconds, Attempt> begin(const std::string& account, const std::string& address,
                                                      TimePoint now);
    void reset(); // development switch for tests

  private:
    friend class Attempt;
    struct Count {
        int failures = 0;
        int in_flight = 0;
        TimePoint last;
        TimePoint locked_until;
    };
    std::optional<std::chrono::seconds> refusal(const std::string& key, int threshold, TimePoint now);
    void bump(const std::string& key, int threshold, TimePoint now);
    void release(const std::string& key);
    void sweep(TimePoint now);

    SignInLimitSettings m_settings;
    std::mutex m_mutex;
    std::unordered_map<std::string, Count> m_counts;
};

} // namespace selmora::demo::auth
