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

inline AreaError area_error(int status, std::string text) {
    return AreaError{status, std::move(text)};
}

// {"error": code} refusals that the page words itself (mfa_required, step_up_required, …).
inline AreaError coded_error(int status, std::string code, nlohmann::json extra = nlohmann::json::object()) {
    extra["error"] = std::move(code);
    return AreaError{status, std::move(extra)};
}

// One item of a 422 list: where (e.g. ["body", "email"]), what, and a machine-readable kind.
inline nlohmann::json field_issue(nlohmann::json loc, std::string msg, std::string type = "value_error") {
    return nlohmann::json{{"loc", std::move(loc)}, {"msg", std::move(msg)}, {"type", std::move(type)}};
}

inline AreaError invalid_input(nlohmann::json issues) {
    return AreaError{422, std::move(issues)};
}

inline AreaError invalid_field(const std::string& field, std::string msg, std::string type = "value_error") {
    return invalid_input(
        nlohmann::json::array({field_issue({"body", field}, std::move(msg), std::move(type))}));
}

} // namespace selmora::demo
