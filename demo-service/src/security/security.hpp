#pragma once
// The account's security record beside its sign-ins: the IP allow-list and the activity log of
// security events (sign-ins, failed attempts, step-ups, changes of settings). Kept in the store;
// reads come from memory. No HTTP here.
#include "common/area_error.hpp"
#include "common/clock.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace selmora::demo::store {
class Store;
}

namespace selmora::demo::security {

// One allow-list entry: an address (a range of one) or a CIDR range, v4 or v6.
struct Network {
    bool v6 = false;
    std::array<unsigned char, 16> bytes{};
    int prefix = 0; // bits that must match

    bool contains(const Network& address) const;
};

// "203.0.113.7", "2001:db8::1", "203.0.113.0/24", "2001:db8::/32"; nullopt for anything else
// (host bits set under the prefix are allowed and ignored, as routers do).
std::optional<Network> parse_network(std::string_view text);
// An address as the edge reports it; IPv4 mapped into IPv6 ("::ffff:10.0.0.1") reads as IPv4.
std::optional<Network> parse_address(std::string_view text);

inline constexpr std::size_t max_entries = 100;
inline constexpr std::size_t kept_events = 200; // per account, newest kept

struct Event {
    std::string ts;
    std::string action; // "sign_in", "sign_in.failed", "step_up", "mfa.enabled", …
    std::string ip;
};
void to_json(nlohmann::json& out, const Event& event);

class Security {
  public:
    Security(store::Store& store, const Clock& clock);

    // Reads a PUT body: `entries` (a list of texts, each an address or range) and the caller's
    // `confirm_exclude_self`. Every bad entry is named in a 422 list; nothing is kept then.
    struct ListRequest {
        std::vector<std::string> entries;
        bool confirm_exclude_self = false;
    };
    static Result<ListRequest> parse_list(const nlohmann::json& body);

    std::vector<std::string> allowlist(std::uint64_t user_id) const;
    // Refuses a list that leaves out `caller` unless the request says it knows.
    Result<std::vector<std::string>> set_allowlist(std::uint64_t user_id, const ListRequest& request,
                                                   const std::string& caller);
    void clear_allowlist(std::uint64_t user_id);
    // False when the account has a list and `address` is on none of its entries.
    bool admits(std::uint64_t user_id, const std::string& address) const;

    void record(std::uint64_t user_id, std::string action, std::string ip);
    std::vector<Event> recent(std::uint64_t user_id, std::size_t limit) const; // newest first
    // Every account's events since `since`, newest first (the operator's overview).
    std::vector<Event> all_since(TimePoint since, std::size_t limit) const;
    // Failed sign-ins and step-ups since `since` (the posture's "recent sign-ins" check).
    std::size_t failures_since(std::uint64_t user_id, TimePoint since) const;

  private:
    struct Stored {
        TimePoint at;
        Event event;
    };
    store::Store& m_store;
    const Clock& m_clock;
    mutable std::mutex m_mutex;
    std::unordered_map<std::uint64_t, std::vector<std::string>> m_lists;
    std::unordered_map<std::uint64_t, std::vector<Network>> m_networks;
    std::unordered_map<std::uint64_t, std::deque<Stored>> m_events; // oldest first
};

} // namespace selmora::demo::security
