/*
 * Computes and checks time-based one-time codes. totp_code turns a shared secret and a Unix time
 * into a zero-padded decimal code. totp_match compares a submitted code with the codes of the
 * current time step and of the steps on either side, and returns the step that matched so a caller
 * can refuse a second use. totp_verify only reports whether any step matched.
 */
#include "auth/totp.hpp"

#include <cctype>

namespace selmora::demo::auth {

std::string totp_code(std::string_view secret, std::int64_t unix_seconds, TotpParameters parameters) {
    // The time step number: unix_seconds 95 with 30-second steps gives counter 3.
    const std::uint64_t counter = static_cast<std::uint64_t>(unix_seconds / parameters.step_seconds);
    char message[8];
    // The counter is written as 8 big-endian bytes, so counter 3 becomes seven zero bytes followed
    // by 3.
    for (int i = 7; i >= 0; --i)
        message[7 - i] = static_cast<char>((counter >> (i * 8)) & 0xff);
    const std::string mac = crypto::hmac(parameters.digest, secret, std::string_view(message, 8));
    // The low four bits of the last MAC byte choose an offset from 0 to 15, and four bytes are
    // read from there.
    const int offset = static_cast<unsigned char>(mac.back()) & 0x0f;
    // The top bit is masked off, so the value fits in 31 bits whatever the MAC bytes are.
    const std::uint32_t binary =
        (static_cast<std::uint32_t>(static_cast<unsigned char>(mac[offset]) & 0x7f) << 24) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(mac[offset + 1])) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(mac[offset + 2])) << 8) |
        static_cast<std::uint32_t>(static_cast<unsigned char>(mac[offset + 3]));
    // This is 10 to the power of digits, so 6 digits gives 1000000.
    std::uint32_t modulus = 1;
    for (int i = 0; i < parameters.digits; ++i)
        modulus *= 10;
    std::string code = std::to_string(binary % modulus);
    // Leading zeros are restored: a remainder of 4821 with 6 digits becomes "004821".
    return std::string(static_cast<std::size_t>(parameters.digits) - code.size(), '0') + code;
}

std::optional<std::int64_t> totp_match(std::string_view secret, std::string_view code, std::int64_t unix_seconds,
                                       TotpParameters parameters) {
    // An empty secret, a code of the wrong length or a non-digit character is refused before any
    // MAC is computed.
    if (secret.empty() || code.size() != static_cast<std::size_t>(parameters.digits))
        return std::nullopt;
    for (char c : code)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    std::optional<std::int64_t> matched;
    // Check every candidate so the time taken does not depend on which step matched.
    for (int drift = -1; drift <= 1; ++drift) {
        // At 100 seconds with 30-second steps the candidates are 70, 100 and 130, which are steps
        // 2, 3 and 4.
        const std::int64_t at = unix_seconds + drift * parameters.step_seconds;
        const std::string expected = totp_code(secret, at, parameters);
        // Only the first match is kept, but the loop still computes and compares the remaining
        // candidates.
        if (crypto::constant_time_equal(expected, code) && !matched)
            matched = at / parameters.step_seconds;
    }
    return matched;
}

bool totp_verify(std::string_view secret, std::string_view code, std::int64_t unix_seconds,
                 TotpParameters parameters) {
    return totp_match(secret, code, unix_seconds, parameters).has_value();
}

} // namespace selmora::demo::auth
