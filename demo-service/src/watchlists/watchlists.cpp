/*
 * Checks new-watchlist request bodies and keeps every account's watchlists in memory, keyed by
 * user id and mirrored to one store table. parse_new_watchlist checks the name with check_name,
 * then upper-cases the symbols, tests their form, refuses funds from the market's instrument list
 * and drops repeats, stopping at the first bad symbol. Book loads all rows in id order when built;
 * create enforces the plan limit it is given and takes the new row id from the store, and remove
 * deletes a row only when it belongs to the account. list, create and remove hold m_mutex; symbols
 * merges the lists through list().
 */
#include "watchlists/watchlists.hpp"


#include "common/fields.hpp"
#include "common/names.hpp"
#include "common/text.hpp"
#include "market/market.hpp"
#include "store/store.hpp"

#include <algorithm>

namespace selmora::demo::watchlists {
namespace {

// Symbols are stored as a JSON array in one text column; the index serves lookups by account in id
// order.
const store::AreaSchema schema{"watchlists",
                               {
                                   R"(CREATE TABLE watchlists (
               id INTEGER PRIMARY KEY AUTOINCREMENT,
               user_id INTEGER NOT NULL,
               name TEXT NOT NULL,
               symbols TEXT NOT NULL,
               created_at TEXT NOT NULL))",
                                   "CREATE INDEX watchlists_by_user ON watchlists (user_id, id)",
                               }};

// A ticker is 1 to 12 characters from A–Z, 0–9, '.' and '-'; it is checked after upper-casing, so
// "brk.b" passes as "BRK.B" while "BRK B" fails on the space.
bool well_formed_ticker(std::string_view symbol) {
    if (symbol.empty() || symbol.size() > 12)
        return false;
    return std::all_of(symbol.begin(), symbol.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

// True only for a symbol the market lists with a kind other than "stock"; an unlisted symbol gives
// false and is kept.
bool listed_fund(std::string_view symbol) {
    for (const market::Instrument& i : market::Market::instruments())
        if (i.symbol == symbol)
            return i.kind != "stock";
    return false;
}

} // namespace

Result<NewWatchlist> parse_new_watchlist(const nlohmann::json& body) {
    FieldReader in(body);
    NewWatchlist out;
    out.name = in.text("name");
    // The name is checked only when reading it succeeded, so a missing or mistyped name gets one
    // problem, not two.
    if (in.ok()) {
        NameCheck name = check_name(out.name, "Give the watchlist a name.");
        if (name.ok())
            out.name = std::move(name.name);
        else
            in.add("name", name.problem, name.type);
    }
    // An absent or null symbols field leaves the list empty.
    const nlohmann::json* symbols = in.raw("symbols");
    if (symbols && !symbols->is_null()) {
        if (!symbols->is_array()) {
            in.add("symbols", "symbols must be a list of stock symbols.", "list_type");
        } else if (symbols->size() > max_symbols) {
            in.add("symbols", "A watchlist holds at most 50 symbols.", "too_long");
        } else {
            for (const auto& item : *symbols) {
                // A non-string item becomes empty text, which fails the ticker check and is shown
                // as "?".
                std::string symbol = item.is_string() ? item.get<std::string>() : std::string();
                // Only ASCII a–z move to capitals (minus 32); other bytes stay as they are and
                // then fail the ticker check.
                std::transform(symbol.begin(), symbol.end(), symbol.begin(),
                               [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
                // The original text is echoed only when it is valid UTF-8, so the message never
                // carries broken bytes.
                const std::string shown = item.is_string() && valid_utf8(item.get<std::string>())
                                              ? item.get<std::string>()
                                              : std::string("?");
                if (!well_formed_ticker(symbol)) {
                    in.add("symbols", "\"" + shown + "\" is not a stock symbol.", "symbol");
                    // Each break stops at the first bad symbol, so the symbols field gets at most
                    // one problem.
                    break;
                }
                if (listed_fund(symbol)) {
                    in.add("symbols", symbol + " is a fund; watchlists hold stocks only.", "stocks_only");
                    break;
                }
                // Repeats are found after upper-casing: ["aapl", "AAPL"] keeps one "AAPL", at its
                // first place.
                if (std::find(out.symbols.begin(), out.symbols.end(), symbol) == out.symbols.end())
                    out.symbols.push_back(std::move(symbol));
            }
        }
    }
    // Problems from both fields come back together in one error.
    if (!in.ok())
        return in.error();
    return out;
}

Book::Book(store::Store& store) : m_store(store) {
    store.migrate(schema);
    store.read([&](store::Transaction& tx) {
        auto rows = tx.prepare("SELECT id, user_id, name, symbols, created_at FROM watchlists ORDER BY id");
        while (rows.step()) {
            Watchlist list;
            list.id = rows.integer(0);
            list.name = rows.text(2);
            // Parsing with exceptions off gives a non-array on bad text, which leaves the list
            // empty; non-string entries are skipped.
            auto symbols = nlohmann::json::parse(rows.text(3), nullptr, false);
            if (symbols.is_array())
                for (const auto& s : symbols)
                    if (s.is_string())
                        list.symbols.push_back(s.get<std::string>());
            list.created_at = rows.text(4);
            // Rows come in id order, so each account's vector is in creation order.
            m_lists[static_cast<std::uint64_t>(rows.integer(1))].push_back(std::move(list));
        }
    });
}

std::vector<Watchlist> Book::list(std::uint64_t user_id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_lists.find(user_id);
    // The caller gets a copy, taken under the lock.
    return it == m_lists.end() ? std::vector<Watchlist>{} : it->second;
}

Result<Watchlist> Book::create(std::uint64_t user_id, const NewWatchlist& list, int max_lists,
                               const std::string& created_at) {
    std::lock_guard lock(m_mutex);
    // operator[] adds an empty entry for a new account, even when the create is then refused.
    auto& lists = m_lists[user_id];
    // With max_lists 3, a fourth list is refused while three exist; zero or a negative limit
    // refuses every create.
    if (static_cast<int>(lists.size()) >= max_lists)
        return coded_error(ErrorKind::conflict, "limit_reached",
                           {{"limit", max_lists}, {"feature", "max_watchlists"}});
    Watchlist record{0, list.name, list.symbols, created_at};
    // The id comes from last_insert_rowid() in the same transaction as the insert; AUTOINCREMENT
    // keeps ids from being reused after a delete.
    record.id = m_store.write([&](store::Transaction& tx) {
        tx.run("INSERT INTO watchlists (user_id, name, symbols, created_at) VALUES (?, ?, ?, ?)", user_id,
               record.name, nlohmann::json(record.symbols).dump(), record.created_at);
        auto id = tx.prepare("SELECT last_insert_rowid()");
        id.step();
        return id.integer(0);
    });
    lists.push_back(record);
    return record;
}

bool Book::remove(std::uint64_t user_id, std::int64_t id) {
    std::lock_guard lock(m_mutex);
    auto it = m_lists.find(user_id);
    if (it == m_lists.end())
        return false;
    auto& lists = it->second;
    auto found = std::find_if(lists.begin(), lists.end(), [&](const Watchlist& w) { return w.id == id; });
    if (found == lists.end())
        return false;
    m_store.write([&](store::Transaction& tx) {
        // The delete also filters on user_id, matching the in-memory check above.
        tx.run("DELETE FROM watchlists WHERE id = ? AND user_id = ?", id, user_id);
    });
    lists.erase(found);
    return true;
}

// No lock here: list() takes the mutex and returns a copy, and locking again here would deadlock
// on the non-recursive mutex. Each symbol is kept at its first place across the lists.
std::vector<std::string> Book::symbols(std::uint64_t user_id) const {
    std::vector<std::string> out;
    for (const Watchlist& list : this->list(user_id))
        for (const std::string& s : list.symbols)
            if (std::find(out.begin(), out.end(), s) == out.end())
                out.push_back(s);
    return out;
}

} // namespace selmora::demo::watchlists
