#pragma once
// The stock screener: a fixed universe of 63 large US stocks, five figures per stock computed
// from the daily bars of sessions closed by the service's clock, and presets that are each one
// stated rule over those figures. No HTTP here.
#include "common/area_error.hpp"
#include "market/market.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selmora::demo::screener {

using TimePoint = std::chrono::system_clock::time_point;

// One stock's figures; percent fields are in percent units (1.25 means 1.25 %), rounded to
// hundredths, and `rsi14` to tenths. The presets judge these rounded values, so every rule can
// be checked against the row the client receives.
struct ScreenerRow {
    std::string symbol;
    std::string name;
    std::string sector;
    double price = 0;              // the last close
    double return_1m_pct = 0;      // over 21 sessions
    double return_6m_pct = 0;      // over 126 sessions
    double rsi14 = 0;              // Wilder, 14 changes, run over the last 252 changes
    double volatility_ann_pct = 0; // last 63 daily log returns
    double dist_52w_high_pct = 0;  // last close against the highest high of the last 252 sessions
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ScreenerRow, symbol, name, sector, price, return_1m_pct, return_6m_pct,
                                   rsi14, volatility_ann_pct, dist_52w_high_pct)

struct ScreenerAnswer {
    std::string preset;
    std::string description;
    std::string as_of; // date of the last closed session the figures stand on
    int universe = 0;  // 63
    int screened = 0;  // stocks with enough history to compute every figure
    int matched = 0;   // rows that satisfy the rule, before the limit
    std::vector<ScreenerRow> results;
    std::string note;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ScreenerAnswer, preset, description, as_of, universe, screened, matched,
                                   results, note)

struct Preset {
    std::string_view id;
    std::string_view description;
};

inline constexpr std::size_t universe_size = 63;
inline constexpr int default_limit = 20;
inline constexpr int max_limit = 63;
// Sessions behind each figure.
inline constexpr std::size_t sessions_1m = 21, sessions_6m = 126, sessions_volatility = 63,
                             sessions_52w = 252;
// The low-volatility preset keeps the calmest third of the screened stocks.
inline constexpr std::size_t low_volatility_count = universe_size / 3;

class Screener {
  public:
    explicit Screener(const market::Market& market) : m_market(market) {}

    // The 63 symbols, in the market's instrument order.
    static const std::array<std::string_view, universe_size>& universe();
    // In the order of the preset buttons.
    static std::span<const Preset> presets();
    // {id: description, …} keeps that order.
    static nlohmann::ordered_json presets_document();

    // Every stock of the universe that has a year of closed sessions by `now`, in universe order.
    std::vector<ScreenerRow> rows(TimePoint now) const;
    // `preset` and `limit` are the raw query values; an empty limit means 20.
    Result<ScreenerAnswer> screen(std::string_view preset, std::string_view limit, TimePoint now) const;

    // The figures of one stock from its bars in date order (the last bar is "today"); none with
    // fewer than a year of sessions.
    static std::optional<ScreenerRow> figures(const market::Instrument& instrument,
                                              std::span<const market::Bar> bars);

  private:
    const market::Market& m_market;
    // The figures change only when a session closes, while the screener is asked on every
    // visit: the rows of the last session seen are kept.
    mutable std::mutex m_cache_mutex;
    mutable std::int64_t m_cache_key = -1;
    mutable std::shared_ptr<const std::vector<ScreenerRow>> m_cache;
};

} // namespace selmora::demo::screener
