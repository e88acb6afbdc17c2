#pragma once
// Telegram chats linked to accounts. A link starts with a one-time code the account asks for
// ("/start CODE" sent to the bot); the chat that sends it is linked. No Telegram is reachable
// here: development calls stand in for the chat. Kept in the store; codes as digests only.
#include "common/area_error.hpp"
#include "common/clock.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace selmora::demo::store {
class Store;
}

namespace selmora::demo::telegram {

inline constexpr auto offer_ttl = std::chrono::minutes(10);
inline constexpr const char* bot_name = "SelmoraDemoBot";

struct LinkedChat {
    std::uint64_t id = 0;
    std::int64_t chat_id = 0;
    std::string username; // empty: the chat has none
};
void to_json(nlohmann::json& out, const LinkedChat& chat); // {id, username?}: the chat id stays here

struct Offer {
    std::string command; // "/start CODE"
    std::string expires_at;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Offer, command, expires_at)

class Links {
  public:
    Links(store::Store& store, const Clock& clock);

    Offer offer(std::uint64_t user_id);
    // The chat sent `text` to the bot ("/start CODE", or the code alone). A code works once and
    // for ten minutes; a chat linked to another account is refused.
    Result<LinkedChat> start(const std::string& text, std::int64_t chat_id, const std::string& username);
    std::vector<LinkedChat> linked(std::uint64_t user_id) const;
    bool unlink(std::uint64_t user_id, std::uint64_t id);
    // Whose chat this is (answers from a chat act for that account only).
    std::optional<std::uint64_t> owner_of(std::int64_t chat_id) const;

  private:
    struct PendingOffer {
        std::uint64_t user_id = 0;
        TimePoint expires;
        bool used = false;
    };
    struct Row {
        std::uint64_t user_id = 0;
        LinkedChat chat;
    };
    store::Store& m_store;
    const Clock& m_clock;
    mutable std::mutex m_mutex;
    std::uint64_t m_next = 1;
    std::unordered_map<std::string, PendingOffer> m_offers; // by code digest
    std::vector<Row> m_links;                                // in link order
};

} // namespace selmora::demo::telegram
