#pragma once
// The two refusals the market-data areas (screener, news, intel) give, in one place so that they
// follow the edge's error kinds wherever those go.
#include "common/area_error.hpp"

#include <string>

namespace selmora::demo {

// A query parameter the call cannot use: 422 with one {loc: ["query", field], msg} item.
inline AreaError invalid_query(const std::string& field, std::string msg) {
    return invalid_input(nlohmann::json::array({field_issue({"query", field}, std::move(msg))}));
}

// Nothing by that name (an unknown ticker or story): 404 with a sentence.
inline AreaError not_found(std::string sentence) {
    return area_error(ErrorKind::not_found, std::move(sentence));
}

} // namespace selmora::demo
