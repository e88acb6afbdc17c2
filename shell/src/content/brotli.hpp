#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace selmora::content {

// Decodes a whole Brotli stream whose decoded size is known in advance.
// Returns nothing when the stream is corrupt or its size differs.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed, std::size_t size);

// Build-time encoder. Text mode helps HTML, scripts and style sheets slightly.
std::string brotli_compress(std::string_view data, int quality, bool text);

} // namespace selmora::content
