/*
 * Keeps each account's IP allow-list and a capped log of its security events in the store, with a
 * copy of both in memory maps guarded by one mutex. The constructor migrates the schema and loads
 * both tables. Allow-lists are stored as newline-joined text and parsed again into `Network`
 * values at load, so `admits` never parses entries. Each change writes the store first and then
 * updates the maps, under the mutex. Address parsing builds in layers: `parse_plain` reads a bare
 * address, `parse_network` adds an optional prefix, and `parse_address` turns IPv4-mapped IPv6
 * into IPv4.
 */
#include "security/security.hpp"

#include "common/fields.hpp"
#include "store/store.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace selmora::demo::security {
namespace {

// `entries` holds one account's whole list joined by newlines. The `(user_id, id)` index serves
// the per-account trim query in `record`.
const store::AreaSchema schema{"security",
                               {
                                   R"(CREATE TABLE ip_allowlists (
               user_id INTEGER PRIMARY KEY,
               entries TEXT NOT NULL);
           CREATE TABLE security_events (
               id INTEGER PRIMARY KEY AUTOINCREMENT,
               user_id INTEGER NOT NULL,
               at INTEGER NOT NULL,
               action TEXT NOT NULL,
               ip TEXT NOT NULL);
           CREATE INDEX security_events_by_user ON security_events (user_id, id);)",
                               }};

// Event times are stored as whole microseconds since the epoch; `from_micros` turns them back into
// a `TimePoint` at load.
std::int64_t micros(TimePoint at) {
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}
TimePoint from_micros(std::int64_t value) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(value)));
}

// 45 characters is the longest textual IPv6 form, the one with an embedded dotted IPv4 tail. The
// character check also turns away spaces, a '/' prefix and a '%' zone suffix, so callers must
// split off a prefix first.
std::optional<Network> parse_plain(std::string_view text) {
    if (text.empty() || text.size() > 45)
        return std::nullopt;
    // The whole text must be the address: the parser below stops at a NUL, and what followed
    // one would otherwise be kept with the entry.
    if (!std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':'; }))
        return std::nullopt;
    // `inet_pton` needs a NUL-terminated string, which a `string_view` does not promise.
    const std::string copy(text);
    Network out;
    if (copy.find(':') == std::string::npos) {
        in_addr v4{};
        if (inet_pton(AF_INET, copy.c_str(), &v4) != 1)
            return std::nullopt;
        // An IPv4 address fills only the first 4 of the 16 bytes, in network order; the rest stay
        // zero.
        std::memcpy(out.bytes.data(), &v4, 4);
        out.prefix = 32;
        return out;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, copy.c_str(), &v6) != 1)
        return std::nullopt;
    out.v6 = true;
    std::memcpy(out.bytes.data(), &v6, 16);
    out.prefix = 128;
    return out;
}

// No trailing separator: {"a", "b"} becomes "a\nb" and an empty list becomes "".
std::string join(const std::vector<std::string>& entries) {
    std::string out;
    for (const auto& e : entries)
        out += (out.empty() ? "" : "\n") + e;
    return out;
}

// Empty text gives no lines rather than one empty line. "a\nb" gives {"a", "b"}, and "a\n" gives
// {"a", ""} because the loop runs once more with start equal to the size.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const auto end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

} // namespace

// Compares the whole bytes covered by the prefix, then the leading bits of the next byte. For
// prefix 20: full = 2 and rest = 4, so the mask is 0xf0. Bits of this network beyond its prefix
// are never looked at, and prefix 0 contains every address of the same family.
bool Network::contains(const Network& address) const {
    if (v6 != address.v6)
        return false;
    const int full = prefix / 8, rest = prefix % 8;
    if (!std::equal(bytes.begin(), bytes.begin() + full, address.bytes.begin()))
        return false;
    if (rest == 0)
        return true;
    // The shift is done in int (for rest 4 it gives 0xff0), and the cast keeps its low byte, 0xf0.
    const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (bytes[static_cast<std::size_t>(full)] & mask) == (address.bytes[static_cast<std::size_t>(full)] & mask);
}

// Without a slash, `substr(0, npos)` is the whole text and the result keeps the full-length prefix
// set by `parse_plain`. With one, the digits must be 1 to 3 characters, be fully consumed, and lie
// within 0..32 for v4 or 0..128 for v6.
std::optional<Network> parse_network(std::string_view text) {
    const auto slash = text.find('/');
    auto base = parse_plain(text.substr(0, slash));
    if (!base || slash == std::string_view::npos)
        return base;
    const std::string_view digits = text.substr(slash + 1);
    int prefix = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    if (digits.empty() || digits.size() > 3 || error != std::errc() || end != digits.data() + digits.size() ||
        prefix < 0 || prefix > (base->v6 ? 128 : 32))
        return std::nullopt;
    base->prefix = prefix;
    return base;
}

// The edge may report an IPv4 client as "::ffff:a.b.c.d". Turning it into a /32 IPv4 value lets it
// match IPv4 allow-list entries, because `contains` never matches across families.
std::optional<Network> parse_address(std::string_view text) {
    auto address = parse_plain(text);
    if (address && address->v6) {
        static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::equal(std::begin(mapped), std::end(mapped), address->bytes.begin())) {
            Network v4;
            std::copy(address->bytes.begin() + 12, address->bytes.end(), v4.bytes.begin());
            v4.prefix = 32;
            return v4;
        }
    }
    return address;
}

// `ip` is left out of the JSON when it is empty.
void to_json(nlohmann::json& out, const Event& event) {
    out = nlohmann::json{{"ts", event.ts}, {"action", event.action}};
    if (!event.ip.empty())
        out["ip"] = event.ip;
}

// Entries that fail to parse at load stay in `m_lists` for display but are left out of
// `m_networks`. An account keeps its `m_networks` entry even when none of its entries parse, and
// `admits` then turns away every address.
Security::Security(store::Store& store, const Clock& clock) : m_store(store), m_clock(clock) {
    store.migrate(schema);
    store.read([&](store::Transaction& tx) {
        auto lists = tx.prepare("SELECT user_id, entries FROM ip_allowlists");
        while (lists.step()) {
            const auto user = static_cast<std::uint64_t>(lists.integer(0));
            auto entries = split_lines(lists.text(1));
            std::vector<Network> networks;
            for (const auto& e : entries)
                if (auto n = parse_network(e))
                    networks.push_back(*n);
            m_lists[user] = std::move(entries);
            m_networks[user] = std::move(networks);
        }
        // Rows are read oldest first by id, and each account's deque is capped at `kept_events` as
        // it fills, the same way as in `record`.
        auto events = tx.prepare("SELECT user_id, at, action, ip FROM security_events ORDER BY id");
        while (events.step()) {
            const auto user = static_cast<std::uint64_t>(events.integer(0));
            const TimePoint at = from_micros(events.integer(1));
            auto& log = m_events[user];
            log.push_back(Stored{at, Event{format_iso_datetime(at), events.text(2), events.text(3)}});
            if (log.size() > kept_events)
                log.pop_front();
        }
    });
}

// Every entry is checked, so one reply names all bad entries. Each entry is trimmed of spaces and
// tabs; an all-blank entry trims to "" and fails to parse. Duplicates after trimming are dropped,
// keeping the first occurrence, and rejected text is quoted only up to 60 characters.
Result<Security::ListRequest> Security::parse_list(const nlohmann::json& body) {
    FieldReader in(body);
    ListRequest out;
    const nlohmann::json* entries = in.raw("entries");
    if (!entries || !entries->is_array()) {
        in.add("entries", "entries must be a list of addresses or ranges.", "list_type");
    } else if (entries->size() > max_entries) {
        in.add("entries", "At most 100 entries.", "too_long");
    } else {
        for (const auto& item : *entries) {
            if (!item.is_string()) {
                in.add("entries", "Each entry must be text.", "string_type");
                continue;
            }
            std::string text = item.get<std::string>();
            text.erase(0, text.find_first_not_of(" \t"));
            text.erase(text.find_last_not_of(" \t") + 1);
            if (!parse_network(text)) {
                std::string shown = text.substr(0, 60);
                in.add("entries", "Not an IP address or range: " + shown, "ip_any_network");
                continue;
            }
            if (std::find(out.entries.begin(), out.entries.end(), text) == out.entries.end())
                out.entries.push_back(std::move(text));
        }
        if (entries->empty())
            in.add("entries", "Give at least one address, or remove the list instead.", "too_short");
    }
    out.confirm_exclude_self = in.boolean("confirm_exclude_self", false).value_or(false);
    if (!in.ok())
        return in.error();
    return out;
}

std::vector<std::string> Security::allowlist(std::uint64_t user_id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_lists.find(user_id);
    return it == m_lists.end() ? std::vector<std::string>{} : it->second;
}

// `request.entries` must come from `parse_list`, because every entry is dereferenced here without
// a check. An address the caller reports that does not parse counts as not covered, so such a
// caller needs `confirm_exclude_self`.
Result<std::vector<std::string>> Security::set_allowlist(std::uint64_t user_id, const ListRequest& request,
                                                        const std::string& caller) {
    std::vector<Network> networks;
    for (const auto& e : request.entries)
        networks.push_back(*parse_network(e));
    const auto address = parse_address(caller);
    const bool includes_caller =
        address && std::any_of(networks.begin(), networks.end(), [&](const Network& n) { return n.contains(*address); });
    if (!includes_caller && !request.confirm_exclude_self)
        return area_error(ErrorKind::conflict,
                          "This list leaves out the address you are using now (" + caller +
                              "), so you would be locked out of your own account. Add your current address to the list.");
    // The text is built before the lock; only the store write and the map update are serialized.
    const std::string text = join(request.entries);
    std::lock_guard lock(m_mutex);
    m_store.write([&](store::Transaction& tx) {
        tx.run("INSERT INTO ip_allowlists (user_id, entries) VALUES (?, ?) "
               "ON CONFLICT (user_id) DO UPDATE SET entries = excluded.entries",
               user_id, text);
    });
    // The maps change only after the store write returns, so memory never holds a list the store
    // lacks.
    m_lists[user_id] = request.entries;
    m_networks[user_id] = std::move(networks);
    return request.entries;
}

// With both map entries gone, `admits` lets every address through for this account again.
void Security::clear_allowlist(std::uint64_t user_id) {
    std::lock_guard lock(m_mutex);
    m_store.write([&](store::Transaction& tx) { tx.run("DELETE FROM ip_allowlists WHERE user_id = ?", user_id); });
    m_lists.erase(user_id);
    m_networks.erase(user_id);
}

// No list means open access. With a list, an address that does not parse is refused.
bool Security::admits(std::uint64_t user_id, const std::string& address) const {
    std::lock_guard lock(m_mutex);
    auto it = m_networks.find(user_id);
    if (it == m_networks.end())
        return true;
    const auto parsed = parse_address(address);
    return parsed && std::any_of(it->second.begin(), it->second.end(),
                                 [&](const Network& n) { return n.contains(*parsed); });
}

void Security::record(std::uint64_t user_id, std::string action, std::string ip) {
    // The time is read before the lock, so the clock is not called while the mutex is held.
    const TimePoint now = m_clock.now();
    std::lock_guard lock(m_mutex);
    m_store.write([&](store::Transaction& tx) {
        tx.run("INSERT INTO security_events (user_id, at, action, ip) VALUES (?, ?, ?, ?)", user_id, micros(now),
               action, ip);
        // Keep the newest events of the account only.
        tx.run("DELETE FROM security_events WHERE user_id = ? AND id <= (SELECT id FROM security_events "
               "WHERE user_id = ? ORDER BY id DESC LIMIT 1 OFFSET ?)",
               user_id, user_id, static_cast<std::int64_t>(kept_events));
    });
    auto& log = m_events[user_id];
    log.push_back(Stored{now, Event{format_iso_datetime(now), std::move(action), std::move(ip)}});
    if (log.size() > kept_events)
        log.pop_front();
}

// Walks the deque from its newest end; a `limit` of 0 gives an empty list.
std::vector<Event> Security::recent(std::uint64_t user_id, std::size_t limit) const {
    std::lock_guard lock(m_mutex);
    std::vector<Event> out;
    auto it = m_events.find(user_id);
    if (it == m_events.end())
        return out;
    for (auto e = it->second.rbegin(); e != it->second.rend() && out.size() < limit; ++e)
        out.push_back(e->event);
    return out;
}

// Only the in-memory events are searched, at most `kept_events` per account. The pointers stay
// valid because the lock is held until the copies are made. The stable sort keeps tied times in
// the order collected.
std::vector<Event> Security::all_since(TimePoint since, std::size_t limit) const {
    std::lock_guard lock(m_mutex);
    std::vector<const Stored*> found;
    for (const auto& [user, log] : m_events)
        for (const Stored& s : log)
            if (s.at >= since)
                found.push_back(&s);
    std::stable_sort(found.begin(), found.end(), [](const Stored* a, const Stored* b) { return a->at > b->at; });
    std::vector<Event> out;
    for (const Stored* s : found) {
        if (out.size() >= limit)
            break;
        out.push_back(s->event);
    }
    return out;
}

// Only the two failure actions are counted; any other action, including a successful "sign_in", is
// ignored.
std::size_t Security::failures_since(std::uint64_t user_id, TimePoint since) const {
    std::lock_guard lock(m_mutex);
    auto it = m_events.find(user_id);
    if (it == m_events.end())
        return 0;
    return static_cast<std::size_t>(std::count_if(it->second.begin(), it->second.end(), [&](const Stored& s) {
        return s.at >= since && (s.event.action == "sign_in.failed" || s.event.action == "step_up.failed");
    }));
}

} // namespace selmora::demo::security
