#pragma once
// The one place that maps an area's error kind to a status and shapes an error answer:
// {"detail": text | {"error": …} | [{loc, msg, type}…]}.
#include "common/area_error.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace selmora::demo::http {

int status_of(ErrorKind kind);
// `detail` null picks the standard wording of the status ("Not Found", …).
nlohmann::json error_body(int status, nlohmann::json detail = nullptr);
std::string_view status_text(int status);

} // namespace selmora::demo::http
