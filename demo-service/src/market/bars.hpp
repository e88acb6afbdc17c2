#pragma once
// Daily bars of one instrument, generated from a fixed epoch so that a bar never changes once
// made: every random draw is keyed by (seed, symbol, date), and the price path is built forward
// from the epoch, so the series depends on nothing but the seed.
#include "market/calendar.hpp"
#include "market/universe.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace selmora::demo::market {

struct Bar {
    DayNumber day = 0;
    double o = 0, h = 0, l = 0, c = 0; // US dollars, whole cents
    std::int64_t v = 0;                // shares
};

// {"t": "YYYY-MM-DD", "o", "h", "l", "c", "v"}
void to_json(nlohmann::json& j, const Bar& bar);

// The first trading day of the simulated market.
inline const DayNumber market_epoch = day_number(2000, 1, 3);

// splitmix64: the output of a counter run through the mixer. Its output is fixed by the
// algorithm, unlike std:: distributions, which differ between standard libraries.
class Stream {
  public:
    explicit Stream(std::uint64_t key) : m_state(key) {}
    std::uint64_t next();
    double uniform(); // in (0, 1)
    double normal();  // standard normal (Box–Muller)

  private:
    std::uint64_t m_state;
};

std::uint64_t mix_key(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0, std::uint64_t d = 0);
std::uint64_t symbol_key(std::string_view symbol);

class BarSeries {
  public:
    BarSeries(std::uint64_t seed, const Instrument& instrument);
    BarSeries(const BarSeries&) = delete;
    BarSeries& operator=(const BarSeries&) = delete;

    const Instrument& instrument() const { return m_instrument; }

    // Bars dated from `from` through `through`, both inclusive, in date order.
    std::vector<Bar> between(DayNumber from, DayNumber through) const;

    struct Latest {
        Bar bar;
        double prev_close = 0; // the close of the bar before, or the bar's open for the first bar
    };
    // The last bar dated on or before `through`; none before the epoch.
    std::optional<Latest> latest(DayNumber through) const;

    // The traded price `minute` minutes into the session of `bar`'s day: a path from the open to
    // the close that stays within the day's high and low, fixed for each minute.
    double intraday_price(const Bar& bar, int minute, int session_minutes) const;

  private:
    void ensure_through(DayNumber through) const;
    void generate_through(DayNumber through) const; // holds the unique lock

    std::uint64_t m_seed;
    std::uint64_t m_symbol_key;
    const Instrument& m_instrument;

    mutable std::shared_mutex m_mutex;
    mutable std::vector<Bar> m_bars;
    mutable DayNumber m_generated_through = 0;
    mutable double m_log_price = 0;
    mutable double m_prev_close = 0;
};

} // namespace selmora::demo::market
