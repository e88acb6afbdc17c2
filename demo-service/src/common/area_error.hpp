#pragma once
// A refusal from an area of the service, free of HTTP framing. The edge turns it into
// {"detail": detail} with the given status through its one error-shaping function.
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <variant>

namespace selmora::demo {

struct AreaError {
    int status = 400;
    nlohmann::json detail; // a text, an {"error": …} object, or a list of {loc, msg, type}
};

template <class T> using Result = std::variant<T, AreaError>;

inline AreaError area_error(int status, std::string text) { return AreaError{status, std::move(text)}; }

} // namespace selmora::demo
