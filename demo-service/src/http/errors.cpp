/*
 * Maps area error kinds to HTTP statuses and builds the JSON error body. status_text gives the
 * default wording, which error_body uses when the caller passes no detail of its own.
 */
#include "http/errors.hpp"

namespace selmora::demo::http {

int status_of(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::bad_request:
        return 400;
    case ErrorKind::invalid:
        return 422;
    case ErrorKind::unauthenticated:
        return 401;
    case ErrorKind::forbidden:
        return 403;
    case ErrorKind::not_found:
        return 404;
    case ErrorKind::conflict:
        return 409;
    case ErrorKind::payload_too_large:
        return 413;
    case ErrorKind::unavailable:
        return 503;
    case ErrorKind::too_many:
        return 429;
    }
    // Reached only for a value outside the listed enumerators, which is answered as a plain 500.
    return 500;
}

// Codes not listed fall back by class. For example, 418 gives "Request refused" and 599 gives
// "Server error".
std::string_view status_text(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Not authenticated";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Request body too large (the limit is 1 MiB).";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request header fields too large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Invalid input";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return status >= 500 ? "Server error" : "Request refused";
    }
}

// Only a null detail or an empty string is replaced. Objects, arrays and other strings pass
// through unchanged. For example, error_body(404) gives {"detail":"Not Found"}, while
// error_body(422, "x") keeps "x".
nlohmann::json error_body(int status, nlohmann::json detail) {
    if (detail.is_null() || (detail.is_string() && detail.get_ref<const std::string&>().empty()))
        detail = std::string(status_text(status));
    return nlohmann::json{{"detail", std::move(detail)}};
}

} // namespace selmora::demo::http
