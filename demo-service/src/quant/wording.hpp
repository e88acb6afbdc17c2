#pragma once
// Numbers as the engine words them in its reasons and notes.
#include <cstdio>
#include <string>

namespace selmora::demo::quant {

// A fixed number of decimals, "%.*f".
inline std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

} // namespace selmora::demo::quant
