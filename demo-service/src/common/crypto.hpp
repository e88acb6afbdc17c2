#pragma once
// Thin wrappers over OpenSSL's libcrypto: never hand-written primitives.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selmora::demo::crypto {

// Bytes from the CSPRNG; throws if the generator fails (the service cannot run safely without it).
std::string random_bytes(std::size_t count);
// `count` random bytes as unpadded base64url text, with an optional prefix ("at_", "rt_" …).
std::string random_token(std::size_t count, std::string_view prefix = {});

std::string sha256(std::string_view data); // raw 32 bytes
std::string pbkdf2_sha256(std::string_view password, std::string_view salt, unsigned iterations);
enum class HmacDigest { sha1, sha256, sha512 };
std::string hmac(HmacDigest digest, std::string_view key, std::string_view data);

// AES-256-GCM with a 32-byte key: nonce (12) | ciphertext | tag (16). open() answers nullopt for
// a wrong key or altered bytes.
std::string seal(std::string_view key, std::string_view plaintext);
std::optional<std::string> open(std::string_view key, std::string_view sealed);

// Compares in time that depends only on the lengths, not on where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

std::string base64url(std::string_view bytes);
std::string base32(std::string_view bytes);                 // RFC 4648 alphabet, no padding
std::optional<std::string> base32_decode(std::string_view); // ignores blanks and '=', any case

} // namespace selmora::demo::crypto
