/*
 * Decides what the service's cross-origin answers admit: which origins, which requested headers
 * and which methods, and whether a development call may run. Origins pass only when they equal the
 * app origin or are an http loopback origin with an optional port. Requested headers are checked
 * one by one against a fixed lowercase list. dev_call_refusal joins a content-type check to
 * origin_allowed and returns either the refusal sentence or an empty view.
 */
#include "http/cors.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace selmora::demo::http {
namespace {

bool loopback_origin(std::string_view origin, std::string_view prefix) {
    if (!origin.starts_with(prefix))
        return false;
    std::string_view rest = origin.substr(prefix.size());
    if (rest.empty())
        return true;
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6)
        return false;
    rest.remove_prefix(1);
    return std::all_of(rest.begin(), rest.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Each byte goes to tolower as unsigned char, so bytes above 127 are never passed as negative
// values.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

bool origin_allowed(std::string_view origin) {
    // Whole-origin comparisons: "http://127.0.0.1.evil.example" must not pass as loopback.
    return origin == app_origin || loopback_origin(origin, "http://127.0.0.1") ||
           loopback_origin(origin, "http://localhost");
}

bool headers_allowed(std::string_view requested) {
    static constexpr std::string_view allowed[] = {"authorization", "content-type", "x-step-up",
                                                   "x-turnstile-token"};
    // Each comma item is trimmed and compared in lowercase, and empty items are skipped. So
    // "Content-Type, X-Step-Up" passes, and an empty or trailing-comma list passes too.
    while (!requested.empty()) {
        const auto comma = requested.find(',');
        std::string_view piece = requested.substr(0, comma);
        while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front())))
            piece.remove_prefix(1);
        while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back())))
            piece.remove_suffix(1);
        if (!piece.empty() &&
            std::find(std::begin(allowed), std::end(allowed), lower(piece)) == std::end(allowed))
            return false;
        if (comma == std::string_view::npos)
            break;
        requested.remove_prefix(comma + 1);
    }
    return true;
}

// The comparison is exact and case-sensitive, so "get" is refused.
bool method_allowed(std::string_view method) {
    for (std::string_view m : {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "HEAD"})
        if (m == method)
            return true;
    return false;
}

// The media type is the text before the first ';', trimmed of blanks and tabs and lowercased. For
// example, " Application/JSON ; charset=utf-8" becomes "application/json". A request without an
// Origin skips the origin check.
std::string_view dev_call_refusal(std::string_view origin, std::string_view content_type) {
    // "application/json", any case, optionally with parameters ("; charset=utf-8").
    std::string_view media = content_type.substr(0, content_type.find(';'));
    while (!media.empty() && (media.back() == ' ' || media.back() == '\t'))
        media.remove_suffix(1);
    while (!media.empty() && (media.front() == ' ' || media.front() == '\t'))
        media.remove_prefix(1);
    if (lower(media) != "application/json")
        return "Development calls must send Content-Type: application/json.";
    if (!origin.empty() && !origin_allowed(origin))
        return "Development calls are not accepted from other websites.";
    return {};
}

} // namespace selmora::demo::http
