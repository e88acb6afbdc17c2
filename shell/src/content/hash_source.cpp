#include "content/hash_source.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace selmora::content {

// Hashes the bytes with SHA-256 through OpenSSL's EVP interface and wraps the base64 of the digest
// in a quoted 'sha256-…' source.
std::string sha256_source(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("sha256: digest failed");
    }
    // A 32-byte digest encodes to 44 characters plus a terminating NUL, well within 64.
    unsigned char encoded[64] = {};
    int encoded_size = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_size));
    return "'sha256-" +
           std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encoded_size)) + "'";
}

} // namespace selmora::content
