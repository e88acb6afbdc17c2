#pragma once
// The one rule for every name a user gives (strategies, watchlists, broker connections,
// devices): trimmed of blanks at both ends; well-formed UTF-8; no control characters and no
// characters that reorder text (a name must read as it is stored, in logs and lists alike);
// not blank, also not when only invisible characters remain; at most `max_name_characters`.
#include <cstddef>
#include <string>
#include <string_view>

namespace selmora::demo {

inline constexpr std::size_t max_name_characters = 100;

struct NameCheck {
    std::string name;    // trimmed, when `problem` is empty
    std::string problem; // the sentence that refuses it
    std::string type;    // the 422 item's type
    bool ok() const { return problem.empty(); }
};

// `blank` is the sentence for an empty name ("Give the watchlist a name.").
NameCheck check_name(std::string_view text, std::string_view blank);

} // namespace selmora::demo
