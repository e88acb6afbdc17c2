#pragma once
#include <cstdint>

namespace selmora::content {

// 64 bits from the kernel's cryptographic source. Throws if the source fails.
std::uint64_t random_u64();

} // namespace selmora::content
