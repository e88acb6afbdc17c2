#pragma once
// Per-account risk limits and the kill switch. The edge decides who may call what;
// this area keeps the records and refuses impossible limits.
#include "common/area_error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace selmora::demo::risk {

// The largest single order a user may allow, in dollars.
inline constexpr double max_order_value_limit = 10'000'000;

struct RiskSettings {
    double max_order_value = 5000;
    double max_daily_loss_pct = 3;
    double max_exposure_pct = 80;
    double max_open_positions = 10;
    double max_strategy_allocation_pct = 25;
    std::string window_start = "09:35";
    std::string window_end = "15:55";
    std::optional<std::vector<std::string>> approved_symbols;
    bool pdt_guard = true;
    bool kill_switch = false;
};
void to_json(nlohmann::json& out, const RiskSettings& settings);

// Reads a PUT body into new limits (the kill switch is not part of it); every problem is
// reported at once as a 422 list.
Result<RiskSettings> parse_limits(const nlohmann::json& body);

} // namespace selmora::demo::risk

namespace selmora::demo::store {
class Store;
}

namespace selmora::demo::risk {

// Limits and the kill switch are kept in the store, one row per account; reads come from memory.
class RiskBook {
  public:
    explicit RiskBook(store::Store& store);

    RiskSettings get(std::uint64_t user_id) const;
    // Keeps the account's kill-switch state; replaces everything else.
    RiskSettings save(std::uint64_t user_id, const RiskSettings& limits);
    RiskSettings set_kill_switch(std::uint64_t user_id, bool engaged);

  private:
    void put(std::uint64_t user_id, const RiskSettings& record);

    store::Store& m_store;
    mutable std::mutex m_mutex;
    std::unordered_map<std::uint64_t, RiskSettings> m_records;
};

} // namespace selmora::demo::risk
