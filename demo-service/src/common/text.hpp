#pragma once
// Small text checks shared by the areas.
#include <string_view>

namespace selmora::demo {

// True when the bytes are well-formed UTF-8 (lead and continuation bytes only; a JSON answer
// cannot carry anything else).
bool valid_utf8(std::string_view text);

} // namespace selmora::demo
