#pragma once
// A fresh demo is alive: on a new store the first pro account gets two strategies, one that asks
// before every trade and one that trades on its own (each of the first kind whose backtest passes
// on its five stocks), started on the practice account
// demo_replay_sessions sessions ago and run through the same evaluation as every other day. The
// demo user answers each waiting request before the next open (approving it), as a user who
// checks the app every morning would; the requests of the last session are left waiting, so the
// approvals panel has something to show whenever the last session found a trade.
#include "bot/bot.hpp"
#include "bot/scheduler.hpp"
#include "bot/track_record.hpp"
#include "market/market.hpp"

namespace selmora::demo::bot {

inline constexpr int demo_replay_sessions = 90;

// Does nothing when the bot has evaluated a session before (the store is not new) or the account
// already holds strategies. With `connection` (the account's authorized practice broker) the
// strategies trade there, so the broker's holdings are what the bot bought; without it they
// trade on the service's own practice account. Answers the sessions replayed.
std::size_t seed_demo_bot(Bot& bot, EvaluatedDays& days, const market::Market& market, UserId user,
                          TimePoint now, std::optional<Id> connection = std::nullopt);

// The analysis of every demo stock on each replayed session, logged as if the demo user had
// checked them every day, so the track record scores stances from the first start. Run after the
// replay, outside the bot's hold: it reads years of bars per report.
void seed_demo_track_record(TrackRecord& track, const market::Market& market, UserId user, TimePoint now);

} // namespace selmora::demo::bot
