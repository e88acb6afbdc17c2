/*
 * Validates, stores and serves per-account risk limits. parse_limits turns a request body into a
 * RiskSettings and collects every field problem in a FieldReader before failing once. RiskBook
 * loads every stored row into an in-memory map at construction and answers get from that map. On
 * save or set_kill_switch it writes the row to the store first and then replaces the map entry,
 * both under one mutex. The kill switch is kept apart from the limits: save carries over the
 * stored state, and only set_kill_switch changes it.
 */
#include "risk/risk.hpp"

#include "common/fields.hpp"
#include "store/store.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace selmora::demo::risk {
namespace {

// Upper bound on the approved-symbol list; the error text at the check repeats this 500.
constexpr std::size_t max_symbols = 500;

// "HH:MM" (a trailing ":SS" as browsers' time inputs may send is accepted) → minutes after midnight.
std::optional<int> minutes_of_day(const std::string& text) {
    // The index is checked before the character is read, so a short string counts as "not a digit"
    // instead of being read past its end.
    auto digit = [&](std::size_t i) {
        return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
    };
    // Only lengths 5 ("HH:MM") and 8 ("HH:MM:SS") pass, so a single-digit hour such as "9:30" is
    // refused.
    if (!(text.size() == 5 || text.size() == 8) || !digit(0) || !digit(1) || text[2] != ':' || !digit(3) ||
        !digit(4))
        return std::nullopt;
    // Seconds are checked for shape but not range, and they are then dropped from the result.
    if (text.size() == 8 && (text[5] != ':' || !digit(6) || !digit(7)))
        return std::nullopt;
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    // The range check comes after parsing, so "24:00" and "09:60" fail, while "09:30" gives 9 × 60
    // + 30 = 570.
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    return hours * 60 + minutes;
}

// Accepts 1 to 12 characters of letters, digits, '.', '-' or '/', so "BRK.B" passes and an empty
// string fails; the caller upper-cases before calling.
bool plausible_symbol(const std::string& symbol) {
    if (symbol.empty() || symbol.size() > 12)
        return false;
    return std::all_of(symbol.begin(), symbol.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '/';
    });
}

// One row per user; approved_symbols holds the list as JSON text, or NULL when no list is set, and
// the two flags are stored as integers.
const store::AreaSchema schema{"risk",
                               {
                                   R"(CREATE TABLE risk_settings (
               user_id INTEGER PRIMARY KEY,
               max_order_value REAL NOT NULL,
               max_daily_loss_pct REAL NOT NULL,
               max_exposure_pct REAL NOT NULL,
               max_open_positions REAL NOT NULL,
               max_strategy_allocation_pct REAL NOT NULL,
               window_start TEXT NOT NULL,
               window_end TEXT NOT NULL,
               approved_symbols TEXT,
               pdt_guard INTEGER NOT NULL,
               kill_switch INTEGER NOT NULL))",
                               }};

} // namespace

// max_open_positions is held as a double but written as an integer, because parse_limits admits
// only whole numbers; an unset symbol list becomes JSON null.
void to_json(nlohmann::json& out, const RiskSettings& s) {
    out = nlohmann::json{
        {"max_order_value", s.max_order_value},
        {"max_daily_loss_pct", s.max_daily_loss_pct},
        {"max_exposure_pct", s.max_exposure_pct},
        {"max_open_positions", static_cast<long long>(s.max_open_positions)},
        {"max_strategy_allocation_pct", s.max_strategy_allocation_pct},
        {"window_start", s.window_start},
        {"window_end", s.window_end},
        {"approved_symbols", s.approved_symbols ? nlohmann::json(*s.approved_symbols) : nlohmann::json()},
        {"pdt_guard", s.pdt_guard},
        {"kill_switch", s.kill_switch}};
}

// Fields that yield no value keep their RiskSettings defaults, and any recorded problem makes the
// call return the reader's error at the end instead of a partial result.
Result<RiskSettings> parse_limits(const nlohmann::json& body) {
    FieldReader in(body);
    RiskSettings out;
    struct Limit {
        const char* name;
        const char* label;
        double* target;
        double lowest, highest;
    };
    // Each row binds a body field to its label, its target in `out` and its inclusive range; the
    // order value tops out at max_order_value_limit and the percentages start at 0.01.
    const Limit limits[] = {
        {"max_order_value", "Max order value", &out.max_order_value, 1, max_order_value_limit},
        {"max_daily_loss_pct", "Daily loss limit", &out.max_daily_loss_pct, 0.01, 100},
        {"max_exposure_pct", "Max total exposure", &out.max_exposure_pct, 0.01, 100},
        {"max_open_positions", "Max open positions", &out.max_open_positions, 1, 1000},
        {"max_strategy_allocation_pct", "Max per-strategy allocation", &out.max_strategy_allocation_pct, 0.01, 100},
    };
    for (const Limit& limit : limits) {
        auto value = in.number_within(limit.name, limit.lowest, limit.highest, limit.label);
        // With no value from the reader, the target keeps its default.
        if (!value)
            continue;
        // The position count shares the numeric path, so 2.5 passes the range check and is refused
        // here instead; a refused value is never written to the target.
        if (std::string(limit.name) == "max_open_positions" && std::floor(*value) != *value)
            in.add(limit.name, "Max open positions must be a whole number.", "int_from_float");
        else
            *limit.target = *value;
    }
    // These hold the parsed minutes, so the order check below runs only when both times parsed.
    std::optional<int> start, end;
    for (auto [name, label, target, minutes] :
         {std::tuple{"window_start", "Trading window start", &out.window_start, &start},
          std::tuple{"window_end", "Trading window end", &out.window_end, &end}}) {
        auto text = in.optional_text(name);
        if (!text) {
            // An absent or null time is reported as missing here; a value that is present but not
            // text is left to the reader's own check.
            if (in.raw(name) == nullptr || in.raw(name)->is_null())
                in.add(name, std::string("Field required: ") + name + ".", "missing");
            continue;
        }
        *minutes = minutes_of_day(*text);
        // Only the "HH:MM" part is stored, so "09:30:15" is saved as "09:30".
        if (!*minutes)
            in.add(name, std::string(label) + " must be a time of day like 09:30.", "time_parsing");
        else
            *target = text->substr(0, 5);
    }
    // The end must be strictly later: 09:30 to 09:30 gives 570 ≤ 570 and is refused.
    if (start && end && *end <= *start)
        in.add("window_end", "Trading window end must be later than its start.", "window_order");

    // An absent or null list leaves approved_symbols unset, meaning no list.
    if (const nlohmann::json* symbols = in.raw("approved_symbols"); symbols && !symbols->is_null()) {
        if (!symbols->is_array()) {
            in.add("approved_symbols", "approved_symbols must be a list of symbols or null.", "list_type");
        } else if (symbols->size() > max_symbols) {
            in.add("approved_symbols", "At most 500 approved symbols.", "too_long");
        } else {
            std::vector<std::string> list;
            for (const auto& item : *symbols) {
                // A non-string item becomes empty text, which plausible_symbol rejects; the
                // message then shows the item's JSON form.
                std::string symbol = item.is_string() ? item.get<std::string>() : std::string();
                std::transform(symbol.begin(), symbol.end(), symbol.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                if (!plausible_symbol(symbol)) {
                    in.add("approved_symbols",
                           "\"" + (item.is_string() ? item.get<std::string>() : item.dump()) +
                               "\" is not a stock symbol.",
                           "symbol");
                    // Only the first bad symbol is reported, and the list is not stored.
                    break;
                }
                // Duplicates are dropped after upper-casing, so ["aapl", "AAPL"] stores one
                // "AAPL", and first-seen order is kept.
                if (std::find(list.begin(), list.end(), symbol) == list.end())
                    list.push_back(symbol);
            }
            // An empty array ends up as no list at all, the same as null.
            if (!list.empty())
                out.approved_symbols = std::move(list);
        }
    }
    if (auto guard = in.boolean("pdt_guard", false))
        out.pdt_guard = *guard;
    // Problems from every field are gathered first, so one reply lists them all.
    if (!in.ok())
        return in.error();
    return out;
}

// Creates the table if needed and loads every row into m_records; after this, get never touches
// the store.
RiskBook::RiskBook(store::Store& store) : m_store(store) {
    store.migrate(schema);
    store.read([&](store::Transaction& tx) {
        auto rows = tx.prepare("SELECT user_id, max_order_value, max_daily_loss_pct, max_exposure_pct, "
                               "max_open_positions, max_strategy_allocation_pct, window_start, window_end, "
                               "approved_symbols, pdt_guard, kill_switch FROM risk_settings");
        while (rows.step()) {
            RiskSettings r;
            r.max_order_value = rows.real(1);
            r.max_daily_loss_pct = rows.real(2);
            r.max_exposure_pct = rows.real(3);
            r.max_open_positions = rows.real(4);
            r.max_strategy_allocation_pct = rows.real(5);
            r.window_start = rows.text(6);
            r.window_end = rows.text(7);
            if (!rows.is_null(8)) {
                // Parsed without exceptions, so stored text that is not a JSON array leaves the
                // account with no symbol list instead of failing the load.
                auto symbols = nlohmann::json::parse(rows.text(8), nullptr, false);
                if (symbols.is_array())
                    r.approved_symbols = symbols.get<std::vector<std::string>>();
            }
            r.pdt_guard = rows.integer(9) != 0;
            r.kill_switch = rows.integer(10) != 0;
            m_records[static_cast<std::uint64_t>(rows.integer(0))] = std::move(r);
        }
    });
}

// Takes no lock itself; save and set_kill_switch call it while holding m_mutex. INSERT OR REPLACE
// keeps one row per user_id.
void RiskBook::put(std::uint64_t user_id, const RiskSettings& r) {
    std::optional<std::string> symbols;
    if (r.approved_symbols)
        symbols = nlohmann::json(*r.approved_symbols).dump();
    m_store.write([&](store::Transaction& tx) {
        tx.run("INSERT OR REPLACE INTO risk_settings (user_id, max_order_value, max_daily_loss_pct, "
               "max_exposure_pct, max_open_positions, max_strategy_allocation_pct, window_start, window_end, "
               "approved_symbols, pdt_guard, kill_switch) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               user_id, r.max_order_value, r.max_daily_loss_pct, r.max_exposure_pct, r.max_open_positions,
               r.max_strategy_allocation_pct, r.window_start, r.window_end, symbols, r.pdt_guard,
               r.kill_switch);
    });
}

RiskSettings RiskBook::get(std::uint64_t user_id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_records.find(user_id);
    // An account with no record gets the defaults, such as a 5000 order limit with the switch off,
    // and no row is created.
    return it == m_records.end() ? RiskSettings{} : it->second;
}

RiskSettings RiskBook::save(std::uint64_t user_id, const RiskSettings& limits) {
    std::lock_guard lock(m_mutex);
    auto it = m_records.find(user_id);
    RiskSettings record = limits;
    // The switch comes from the existing record, or is off for a new account, whatever the caller
    // passed in limits.
    record.kill_switch = it != m_records.end() && it->second.kill_switch;
    // The store is written before the map, so memory changes only after the write call returns.
    put(user_id, record);
    m_records[user_id] = record;
    return record;
}

RiskSettings RiskBook::set_kill_switch(std::uint64_t user_id, bool engaged) {
    std::lock_guard lock(m_mutex);
    auto it = m_records.find(user_id);
    // Setting the switch for an account with no record creates one with default limits.
    RiskSettings record = it == m_records.end() ? RiskSettings{} : it->second;
    record.kill_switch = engaged;
    put(user_id, record);
    m_records[user_id] = record;
    return record;
}

} // namespace selmora::demo::risk
