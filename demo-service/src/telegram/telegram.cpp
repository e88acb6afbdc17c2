/*
 * Links ties chats to accounts through one-time codes, keeping offers and links in memory and
 * mirroring them to two store tables. The constructor migrates the schema, loads unexpired offers
 * and every link, and sets the next link id past the highest stored one. offer() makes a random
 * code, keeps only its SHA-256 digest with an expiry, and returns the command to send. start()
 * hashes the sent code, checks it against the offers, then marks it used and inserts or updates
 * the link. Every method after the constructor holds m_mutex, and each store write comes before
 * the matching in-memory change.
 */
#include "telegram/telegram.hpp"

#include "common/crypto.hpp"
#include "store/store.hpp"

#include <algorithm>
#include <cctype>

namespace selmora::demo::telegram {
namespace {

// Offers are keyed by code digest; chat_id is UNIQUE in telegram_links, so a chat has at most one
// row, which the ON CONFLICT clause in start() relies on.
const store::AreaSchema schema{"telegram",
                               {
                                   R"(CREATE TABLE telegram_offers (
               digest BLOB PRIMARY KEY,
               user_id INTEGER NOT NULL,
               expires INTEGER NOT NULL,
               used INTEGER NOT NULL);
           CREATE TABLE telegram_links (
               id INTEGER PRIMARY KEY,
               user_id INTEGER NOT NULL,
               chat_id INTEGER NOT NULL UNIQUE,
               username TEXT NOT NULL);)",
                               }};

// Times are stored as microseconds since the epoch in INTEGER columns; from_micros turns such a
// value back into a TimePoint.
std::int64_t micros(TimePoint at) {
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}
TimePoint from_micros(std::int64_t value) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(value)));
}

// The same text answers an unknown, used or expired code, so the reply never says which of these
// applied.
const char* const refused = "This link code is not valid: it was used already or has expired. Ask for a new one.";

// Keeps only letters, digits and underscores, capped at 32 characters, for example "@trader.one"
// becomes "traderone"; the cast to unsigned char keeps std::isalnum defined for bytes above 127.
std::string clean_username(const std::string& name) {
    std::string out;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
            out.push_back(c);
    return out.substr(0, 32);
}

} // namespace

// The Telegram chat_id is left out of the JSON; username appears only when it is not empty.
void to_json(nlohmann::json& out, const LinkedChat& chat) {
    out = nlohmann::json{{"id", chat.id}};
    if (!chat.username.empty())
        out["username"] = chat.username;
}

Links::Links(store::Store& store, const Clock& clock) : m_store(store), m_clock(clock) {
    store.migrate(schema);
    const TimePoint now = clock.now();
    store.read([&](store::Transaction& tx) {
        // Only offers still in date are loaded; used ones are loaded too, so a used code stays
        // refused after a restart.
        auto offers = tx.prepare("SELECT digest, user_id, expires, used FROM telegram_offers WHERE expires > ?");
        offers.bind_all(micros(now));
        while (offers.step())
            m_offers[offers.text(0)] = PendingOffer{static_cast<std::uint64_t>(offers.integer(1)),
                                                    from_micros(offers.integer(2)), offers.integer(3) != 0};
        auto links = tx.prepare("SELECT id, user_id, chat_id, username FROM telegram_links ORDER BY id");
        while (links.step()) {
            const auto id = static_cast<std::uint64_t>(links.integer(0));
            // m_next ends one past the highest stored id, or stays 1 when the table is empty.
            m_next = std::max(m_next, id + 1);
            m_links.push_back(Row{static_cast<std::uint64_t>(links.integer(1)),
                                  LinkedChat{id, links.integer(2), links.text(3)}});
        }
    });
}

Offer Links::offer(std::uint64_t user_id) {
    const TimePoint now = m_clock.now();
    // Upper-case letters and digits: easy to read out and to type into a chat.
    const std::string code = crypto::base32(crypto::random_bytes(10));
    // Only this digest is stored; the plain code leaves only in the returned Offer.
    const std::string digest = crypto::sha256(code);
    const TimePoint expires = now + offer_ttl;
    std::lock_guard lock(m_mutex);
    m_store.write([&](store::Transaction& tx) {
        // Expired rows are purged in the same transaction as the insert, and the map is pruned the
        // same way below, so table and map stay in step.
        tx.run("DELETE FROM telegram_offers WHERE expires <= ?", micros(now));
        tx.run("INSERT INTO telegram_offers (digest, user_id, expires, used) VALUES (?, ?, ?, 0)",
               store::Blob{digest}, user_id, micros(expires));
    });
    std::erase_if(m_offers, [&](const auto& entry) { return entry.second.expires <= now; });
    m_offers[digest] = PendingOffer{user_id, expires, false};
    return Offer{"/start " + code, format_iso_datetime(expires)};
}

Result<LinkedChat> Links::start(const std::string& text, std::int64_t chat_id, const std::string& username) {
    std::string code = text;
    if (code.starts_with("/start"))
        code.erase(0, 6);
    // Only spaces are trimmed: "/start ABC " loses six characters, then its spaces, leaving "ABC";
    // all blanks leaves an empty code, which is refused below.
    code.erase(0, code.find_first_not_of(' '));
    code.erase(code.find_last_not_of(' ') + 1);
    const std::string digest = crypto::sha256(code);
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    auto it = m_offers.find(digest);
    if (code.empty() || it == m_offers.end() || it->second.used || it->second.expires <= now)
        return area_error(ErrorKind::bad_request, refused);
    const std::uint64_t user_id = it->second.user_id;
    // A chat already linked to this same account is re-linked in place, keeping its id and only
    // refreshing the username.
    auto existing = std::find_if(m_links.begin(), m_links.end(), [&](const Row& r) { return r.chat.chat_id == chat_id; });
    if (existing != m_links.end() && existing->user_id != user_id)
        return area_error(ErrorKind::conflict, "This chat is already connected to another account.");
    LinkedChat chat{existing != m_links.end() ? existing->chat.id : m_next, chat_id, clean_username(username)};
    m_store.write([&](store::Transaction& tx) {
        tx.run("UPDATE telegram_offers SET used = 1 WHERE digest = ?", store::Blob{digest});
        // On a chat_id clash only username changes, so the row keeps its id and user_id.
        tx.run("INSERT INTO telegram_links (id, user_id, chat_id, username) VALUES (?, ?, ?, ?) "
               "ON CONFLICT (chat_id) DO UPDATE SET username = excluded.username",
               chat.id, user_id, chat_id, chat.username);
    });
    it->second.used = true;
    if (existing != m_links.end()) {
        existing->chat.username = chat.username;
    } else {
        m_links.push_back(Row{user_id, chat});
        // The id counter moves only when a new row was added.
        ++m_next;
    }
    return chat;
}

std::vector<LinkedChat> Links::linked(std::uint64_t user_id) const {
    std::lock_guard lock(m_mutex);
    std::vector<LinkedChat> out;
    for (const Row& r : m_links)
        if (r.user_id == user_id)
            out.push_back(r.chat);
    return out;
}

// The match needs both the account and the link id, so one account cannot remove another's chat;
// no match writes nothing and returns false.
bool Links::unlink(std::uint64_t user_id, std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_links.begin(), m_links.end(),
                           [&](const Row& r) { return r.user_id == user_id && r.chat.id == id; });
    if (it == m_links.end())
        return false;
    m_store.write([&](store::Transaction& tx) { tx.run("DELETE FROM telegram_links WHERE id = ?", id); });
    m_links.erase(it);
    return true;
}

// chat_id is unique in the links, so at most one row can match.
std::optional<std::uint64_t> Links::owner_of(std::int64_t chat_id) const {
    std::lock_guard lock(m_mutex);
    for (const Row& r : m_links)
        if (r.chat.chat_id == chat_id)
            return r.user_id;
    return std::nullopt;
}

} // namespace selmora::demo::telegram
