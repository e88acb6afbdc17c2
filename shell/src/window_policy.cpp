/*
 * Decides navigation and new-window requests by splitting each address with split_uri into scheme,
 * authority parts and path, then comparing those parts with the lowered app scheme and host and
 * with the frame prefixes and browser origins the constructor parses once from the description.
 * Description entries that do not parse, and browser origins that are not a bare http or https
 * origin, are dropped there instead of being checked on every request. Each decision begins with
 * is_app_address, so the app origin is settled before any other rule applies.
 */
#include "window_policy.hpp"

#include <algorithm>
#include <cctype>

namespace selmora {
namespace {

// Each byte goes through unsigned char before std::tolower, which is undefined for negative char
// values; non-ASCII bytes pass unchanged in the C locale.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A letter, then letters, digits, '+', '-' or '.', as in "view-source" or "a+b.c".
bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front())))
        return false;
    return std::all_of(scheme.begin(), scheme.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

bool valid_host(std::string_view host) {
    // Letters, digits, dots and hyphens only: a percent-encoded or otherwise unusual
    // host is never treated as a known one.
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        // Brackets and colons fail here, so an IPv6 literal such as "[::1]" is never a valid host.
        return std::isalnum(c) || c == '.' || c == '-';
    });
}

} // namespace

std::optional<UriParts> split_uri(std::string_view uri) {
    auto colon = uri.find(':');
    if (colon == std::string_view::npos || !valid_scheme(uri.substr(0, colon)))
        return std::nullopt;
    UriParts parts;
    parts.scheme = lower(uri.substr(0, colon));
    std::string_view rest = uri.substr(colon + 1);
    if (rest.substr(0, 2) != "//") {
        parts.path = std::string(rest);
        return parts;
    }
    rest.remove_prefix(2);
    auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    parts.path = authority_end == std::string_view::npos ? "" : std::string(rest.substr(authority_end));
    parts.has_authority = true;
    // The last '@' is used, so an '@' inside the userinfo cannot end up in the host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        parts.has_userinfo = true;
        authority.remove_prefix(at + 1);
    }
    // The port colon is the last ':' with no ']' after it, so in "[::1]:80" the port is "80",
    // while "[::1]" keeps its colons and has no port.
    if (auto port_colon = authority.rfind(':');
        port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
        parts.port = std::string(authority.substr(port_colon + 1));
        authority = authority.substr(0, port_colon);
    }
    parts.host = lower(authority);
    return parts;
}

// Scheme and host are lowered once here, because split_uri lowers the addresses they are compared
// with.
WindowPolicy::WindowPolicy(const ApplicationDescription& description)
    : m_scheme(lower(description.scheme)), m_host(lower(description.host)),
      m_start_document(description.start_document) {
    for (const auto& prefix : description.frame_prefixes) {
        if (auto parts = split_uri(prefix))
            m_frame_prefixes.push_back(std::move(*parts));
    }
    for (const auto& origin : description.browser_origins) {
        auto parts = split_uri(origin);
        if (parts && (parts->scheme == "http" || parts->scheme == "https") && parts->has_authority &&
            !parts->has_userinfo && valid_host(parts->host) && (parts->path.empty() || parts->path == "/"))
            m_browser_origins.push_back(std::move(*parts));
    }
}

bool WindowPolicy::is_app_address(std::string_view uri) const {
    auto parts = split_uri(uri);
    return parts && parts->scheme == m_scheme && parts->has_authority && !parts->has_userinfo &&
           parts->port.empty() && parts->host == m_host;
}

// split_uri is called a second time here; the dereference is fine because is_app_address has
// already succeeded. Query and fragment are removed before the path is compared, so "/?x" and
// "/index.html#top" match when the start document is "/index.html". The start document is compared
// case-sensitively.
bool WindowPolicy::is_start_page(std::string_view uri) const {
    if (!is_app_address(uri))
        return false;
    auto parts = split_uri(uri);
    std::string_view path = parts->path;
    path = path.substr(0, path.find_first_of("?#"));
    return path.empty() || path == "/" || path == m_start_document;
}

NavigationDecision WindowPolicy::navigation(std::string_view uri) const {
    if (is_app_address(uri))
        return NavigationDecision::allow;
    auto parts = split_uri(uri);
    if (!parts)
        return NavigationDecision::deny;
    // Only the exact paths "blank" and "srcdoc" pass; "about:blank?x" is denied.
    if (parts->scheme == "about" && (parts->path == "blank" || parts->path == "srcdoc")) {
        return NavigationDecision::allow; // empty frames carry no content of their own
    }
    // Outside the app origin, only plain https with the default port and a
    // letters-digits-dots-hyphens host can reach the prefix check.
    if (parts->scheme != "https" || parts->has_userinfo || !parts->port.empty() || !valid_host(parts->host)) {
        return NavigationDecision::deny;
    }
    for (const auto& prefix : m_frame_prefixes) {
        // Host must be equal and the path is a plain string prefix that includes the query; the
        // prefix's own scheme is not compared. A prefix path "/embed" admits "/embed/x" and also
        // "/embedded".
        if (parts->host == prefix.host && parts->path.compare(0, prefix.path.size(), prefix.path) == 0) {
            return NavigationDecision::allow;
        }
    }
    return NavigationDecision::deny;
}

NewWindowDecision WindowPolicy::new_window(std::string_view uri) const {
    if (is_app_address(uri))
        return NewWindowDecision::app_window;
    auto parts = split_uri(uri);
    // Addresses without an authority, such as "about:blank" or "mailto:x", and any with userinfo
    // are refused before the scheme is looked at.
    if (!parts || !parts->has_authority || parts->has_userinfo || !valid_host(parts->host))
        return NewWindowDecision::refuse;
    // Any valid https host goes to the system browser; the origin list matters only for other
    // schemes, such as a loopback http service.
    if (parts->scheme == "https")
        return NewWindowDecision::system_browser;
    for (const auto& origin : m_browser_origins) {
        if (parts->scheme == origin.scheme && parts->host == origin.host && parts->port == origin.port)
            return NewWindowDecision::system_browser;
    }
    return NewWindowDecision::refuse;
}

} // namespace selmora
