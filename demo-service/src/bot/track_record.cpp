/*
 * Keeps every logged research stance in two places: the store's research_stances table and an
 * in-memory list loaded at construction. A user's stances are scored from that list. log appends
 * to both under the mutex, after checking for a duplicate on user, symbol and session. report
 * copies the user's non-neutral stances out under the same mutex, then compares each with the
 * close twenty-one trading sessions later, read through the market's daily bars. The constructor
 * must run before either, since it migrates the table and fills the list.
 */
#include "bot/track_record.hpp"

#include "bot/scheduler.hpp"
#include "store/store.hpp"

#include <algorithm>

namespace selmora::demo::bot {
namespace {

const store::AreaSchema schema{"track_record",
                               {R"(CREATE TABLE research_stances (
               user_id INTEGER NOT NULL,
               symbol TEXT NOT NULL,
               day INTEGER NOT NULL,
               stance TEXT NOT NULL,
               price REAL NOT NULL,
               PRIMARY KEY (user_id, symbol, day)))"}};

// Steps forward one trading day per count, so a count of 0 returns day itself and 21 returns the
// 21st session after it.
DayNumber sessions_after(DayNumber day, int count) {
    for (int i = 0; i < count; ++i)
        day = market::next_trading_day_after(day);
    return day;
}

} // namespace

TrackRecord::TrackRecord(store::Store& store, const market::Market& market) : m_store(store), m_market(market) {
    store.migrate(schema);
    store.read([&](store::Transaction& tx) {
        auto rows = tx.prepare("SELECT user_id, symbol, day, stance, price FROM research_stances ORDER BY day");
        while (rows.step())
            m_records.push_back({static_cast<std::uint64_t>(rows.integer(0)), rows.text(1), rows.text(3),
                                 rows.real(4), static_cast<DayNumber>(rows.integer(2))});
    });
}

void TrackRecord::log(const StanceRecord& r) {
    std::lock_guard lock(m_mutex);
    // Checked in memory first so a repeat skips the store write entirely; INSERT OR IGNORE covers
    // the same key at the table's primary key.
    const bool known = std::any_of(m_records.begin(), m_records.end(), [&](const StanceRecord& o) {
        return o.user_id == r.user_id && o.symbol == r.symbol && o.day == r.day;
    });
    if (known)
        return;
    m_store.write([&](store::Transaction& tx) {
        tx.run("INSERT OR IGNORE INTO research_stances (user_id, symbol, day, stance, price) VALUES (?, ?, ?, ?, ?)",
               r.user_id, r.symbol, static_cast<std::int64_t>(r.day), r.stance, r.price);
    });
    m_records.push_back(r);
}

nlohmann::json TrackRecord::report(std::uint64_t user_id, TimePoint now) const {
    std::vector<StanceRecord> mine;
    {
        std::lock_guard lock(m_mutex);
        for (const StanceRecord& r : m_records)
            if (r.user_id == user_id && r.stance != "neutral")
                mine.push_back(r);
    }
    const DayNumber last = last_completed_session(now);
    long long scored = 0, pending = 0, rose = 0, hits = 0;
    for (const StanceRecord& r : mine) {
        // A stance becomes due once its 21st following session has closed; until then it counts as
        // pending.
        const DayNumber due = sessions_after(r.day, track_horizon_sessions);
        if (due > last) {
            ++pending;
            continue;
        }
        const auto bars = m_market.daily_bars(r.symbol, now, due);
        if (!bars || bars->empty() || bars->front().day != due || r.price <= 0) {
            ++pending; // no bar to score it against yet
            continue;
        }
        // A close equal to the stance price counts as not up, so it hits for a bearish stance and
        // misses for a bullish one. Example: 3 bullish and 1 bearish scored, 2 bullish rose, the
        // other bullish and the bearish fell: rose 2, hits 3, so hit_rate 0.75 against
        // base_rate_up 0.5.
        const bool up = bars->front().c > r.price;
        ++scored;
        rose += up ? 1 : 0;
        hits += (r.stance == "bullish") == up ? 1 : 0;
    }
    nlohmann::json by_provider = nlohmann::json::object();
    // by_provider stays an empty object until at least one stance is scored; reliable turns true
    // at 20 scored.
    if (scored > 0)
        by_provider[track_provider] = {{"hit_rate", static_cast<double>(hits) / static_cast<double>(scored)},
                                       {"scored", scored},
                                       {"reliable", scored >= track_reliable_from}};
    return {{"scored", scored},
            {"pending", pending},
            {"base_rate_up", scored > 0 ? nlohmann::json(static_cast<double>(rose) / static_cast<double>(scored))
                                        : nlohmann::json(nullptr)},
            {"by_provider", std::move(by_provider)},
            {"caveat", "A bullish stance counts as a hit when the stock closed higher 21 sessions later, a "
                       "bearish one when it closed lower; neutral stances are not scored. Compare the hit rate "
                       "with the share of stocks that rose anyway: in a rising market most bullish calls look "
                       "right."}};
}

} // namespace selmora::demo::bot
