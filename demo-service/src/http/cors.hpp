#pragma once
// Which pages may call the service from a browser: the desktop program's own origin and
// pages served from loopback (development and browser tests).
#include <string_view>

namespace selmora::demo::http {

inline constexpr std::string_view app_origin = "app://localhost";
inline constexpr std::string_view cors_allowed_methods = "GET, POST, PUT, DELETE, PATCH, OPTIONS";
inline constexpr std::string_view cors_allowed_headers =
    "Authorization, Content-Type, X-Step-Up, X-Turnstile-Token";

bool origin_allowed(std::string_view origin);
// `requested` is an Access-Control-Request-Headers value: a comma list, any case.
bool headers_allowed(std::string_view requested);
bool method_allowed(std::string_view method);

// A development call is carried out only when a browser could not have sent it from another
// site: its body is declared JSON (which a cross-site form or simple request cannot do without
// a preflight we refuse) and its `Origin`, if any, is one the service serves. Empty: allowed;
// otherwise the sentence of the 403.
std::string_view dev_call_refusal(std::string_view origin, std::string_view content_type);

} // namespace selmora::demo::http
