#pragma once
#include <string>
#include <string_view>

namespace selmora::content {

// The policy's hash source for exactly these bytes: 'sha256-' + base64(SHA-256) + "'".
std::string sha256_source(std::string_view bytes);

} // namespace selmora::content
