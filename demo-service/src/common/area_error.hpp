#pragma once
// A refusal from an area of the service, free of HTTP framing: what kind of refusal it is and its
// `detail`. The edge alone turns a kind into a status (http/errors.cpp) and shapes {"detail": detail}.
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <variant>

namespace selmora::demo {

enum class ErrorKind {
    bad_request,       // understood and refused: wrong password, spent link, step out of order
    invalid,           // a list of {loc, msg, type}: the input itself is wrong
    unauthenticated,   // the access or refresh token is not accepted
    forbidden,         // signed in, but not allowed (or a further proof is needed)
    not_found,         // no such thing for this account
    conflict,          // clashes with what exists
    payload_too_large, // more than the edge accepts
    unavailable,       // the service cannot do it now (its store failed)
    too_many,          // refused for a while (repeated failed sign-ins)
};

struct AreaError {
    ErrorKind kind = ErrorKind::bad_request;
    nlohmann::json detail; // a text, an {"error": …} object, or a list of {loc, msg, type}
};

template <class T> using Result = std::variant<T, AreaError>;

inline AreaError area_error(ErrorKind kind, std::string text) {
    return AreaError{kind, std::move(text)};
}

// {"error": code} refusals that the page words itself (mfa_required, step_up_required, …).
inline AreaError coded_error(ErrorKind kind, std::string code,
                             nlohmann::json extra = nlohmann::json::object()) {
    extra["error"] = std::move(code);
    return AreaError{kind, std::move(extra)};
}

// One item of a 422 list: where (e.g. ["body", "email"]), what, and a machine-readable kind.
inline nlohmann::json field_issue(nlohmann::json loc, std::string msg, std::string type = "value_error") {
    return nlohmann::json{{"loc", std::move(loc)}, {"msg", std::move(msg)}, {"type", std::move(type)}};
}

inline AreaError invalid_input(nlohmann::json issues) {
    return AreaError{ErrorKind::invalid, std::move(issues)};
}

inline AreaError invalid_field(const std::string& field, std::string msg, std::string type = "value_error") {
    return invalid_input(
        nlohmann::json::array({field_issue({"body", field}, std::move(msg), std::move(type))}));
}

} // namespace selmora::demo
