#pragma once
// How the research reports' stances turned out. Each analysis a user runs is logged with its
// stance and the close it was made on (one per symbol and session); 21 sessions later it is scored
// against what the stock did: a bullish stance hits when the stock rose, a bearish one when it
// fell. Neutral stances claim nothing and are not scored. Kept in the store.
#include "common/clock.hpp"
#include "market/market.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace selmora::demo::store {
class Store;
}

namespace selmora::demo::bot {

inline constexpr int track_horizon_sessions = 21;
inline constexpr long long track_reliable_from = 20; // scored reports before a hit rate means much
inline constexpr const char* track_provider = "Selmora quant model";

struct StanceRecord {
    std::uint64_t user_id = 0;
    std::string symbol;
    std::string stance; // "bullish", "bearish", "neutral"
    double price = 0;
    market::DayNumber day = 0; // the session whose close the report was made on
};

class TrackRecord {
  public:
    TrackRecord(store::Store& store, const market::Market& market);

    // Logs a report's stance; a second report on the same symbol and session is not logged again.
    void log(const StanceRecord& record);
    // The TrackRecord document: scored, pending, base_rate_up, by_provider, caveat.
    nlohmann::json report(std::uint64_t user_id, TimePoint now) const;

  private:
    store::Store& m_store;
    const market::Market& m_market;
    mutable std::mutex m_mutex;
    std::vector<StanceRecord> m_records;
};

} // namespace selmora::demo::bot
