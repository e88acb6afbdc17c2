#pragma once
// Each account's watchlists: named lists of stock symbols, kept in the store. The plan decides how
// many lists an account may keep; the edge passes that number in. No HTTP here.
#include "common/area_error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace selmora::demo::store {
class Store;
}

namespace selmora::demo::watchlists {

struct Watchlist {
    std::int64_t id = 0;
    std::string name;
    std::vector<std::string> symbols; // upper case, each once, in the order given
    std::string created_at;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Watchlist, id, name, symbols, created_at)

struct NewWatchlist {
    std::string name;
    std::vector<std::string> symbols;
};

inline constexpr std::size_t max_name_length = 100; // characters
inline constexpr std::size_t max_symbols = 50;

// Reads a create body: `name` (1–100 characters, not only blanks) and `symbols` (a list of texts,
// at most 50, each a well-formed ticker). Symbols are put in capitals and repeats dropped. A fund
// the market lists is refused (watchlists hold stocks); any other well-formed ticker is kept, and
// the quotes call answers it with its own error (for instance "unsupported_exchange").
Result<NewWatchlist> parse_new_watchlist(const nlohmann::json& body);

class Book {
  public:
    explicit Book(store::Store& store);

    std::vector<Watchlist> list(std::uint64_t user_id) const;
    // `max_lists` is the plan's max_watchlists; one more is refused with 409 limit_reached.
    Result<Watchlist> create(std::uint64_t user_id, const NewWatchlist& list, int max_lists,
                             const std::string& created_at);
    // False when the account has no list with that id.
    bool remove(std::uint64_t user_id, std::int64_t id);
    // Every symbol on the account's lists, each once, in list order.
    std::vector<std::string> symbols(std::uint64_t user_id) const;

  private:
    store::Store& m_store;
    mutable std::mutex m_mutex;
    std::unordered_map<std::uint64_t, std::vector<Watchlist>> m_lists; // in creation order
};

} // namespace selmora::demo::watchlists
