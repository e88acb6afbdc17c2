#pragma once
// Time-based one-time passwords (RFC 6238) as authenticator apps compute them.
#include "common/crypto.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selmora::demo::auth {

struct TotpParameters {
    crypto::HmacDigest digest = crypto::HmacDigest::sha1;
    int digits = 6;
    std::int64_t step_seconds = 30;
};

// The code for Unix time `unix_seconds`, zero-padded to `digits`.
std::string totp_code(std::string_view secret, std::int64_t unix_seconds, TotpParameters parameters = {});

// Accepts the current step and one step either side (clock drift between phone and server).
bool totp_verify(std::string_view secret, std::string_view code, std::int64_t unix_seconds,
                 TotpParameters parameters = {});

// Like totp_verify, and answers the time step the code belongs to, so that a caller can accept
// each step's code once.
std::optional<std::int64_t> totp_match(std::string_view secret, std::string_view code, std::int64_t unix_seconds,
                                       TotpParameters parameters = {});

} // namespace selmora::demo::auth
