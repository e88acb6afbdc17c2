#include "content/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace selmora::content {

// Fills a 64-bit value from getrandom, looping because a call may return fewer bytes than asked
// for.
std::uint64_t random_u64() {
    std::uint64_t value = 0;
    auto* out = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    while (filled < sizeof value) {
        ssize_t n = getrandom(out + filled, sizeof value - filled, 0);
        if (n < 0) {
            // An interrupted call is retried; any other error throws with the system's message.
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("random source: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    return value;
}

} // namespace selmora::content
