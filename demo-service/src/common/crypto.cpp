/*
 * Wraps OpenSSL for randomness, hashing, key derivation, HMAC, authenticated encryption and text
 * encodings. seal() and open() share one layout, a fresh 12-byte nonce, then the ciphertext, then
 * a 16-byte tag, and both take a 32-byte key. random_token() builds on random_bytes() and
 * base64url(). Failures of the random generator, key derivation, HMAC or encryption throw, while
 * open() reports any failure as nullopt.
 */
#include "common/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cctype>
#include <stdexcept>

namespace selmora::demo::crypto {

std::string random_bytes(std::size_t count) {
    std::string out(count, '\0');
    // A zero count returns an empty string without calling RAND_bytes.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("error: RAND_bytes failed: the system random generator is unavailable");
    return out;
}

std::string random_token(std::size_t count, std::string_view prefix) {
    // Example: 32 random bytes give 43 base64url characters after the prefix.
    return std::string(prefix) + base64url(random_bytes(count));
}

std::string sha256(std::string_view data) {
    std::string out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
           reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

namespace {

// Frees the cipher context on every exit, including the throws in seal().
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

constexpr int nonce_size = 12;
constexpr int tag_size = 16;

} // namespace

std::string seal(std::string_view key, std::string_view plaintext) {
    if (key.size() != 32)
        throw std::invalid_argument("seal: the key must be 32 bytes");
    const std::string nonce = random_bytes(nonce_size);
    // GCM ciphertext is as long as the plaintext, so the buffer is sized once: the nonce, then
    // room for the plaintext length plus the tag.
    std::string out = nonce + std::string(plaintext.size() + tag_size, '\0');
    auto* cipher = reinterpret_cast<unsigned char*>(out.data() + nonce_size);
    CipherContext c;
    int length = 0;
    // GCM emits nothing at the final step, so its write at cipher + length is empty, and the tag
    // then lands right after the ciphertext.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(c.ctx, cipher, &length, bytes(plaintext), static_cast<int>(plaintext.size())) !=
            1 ||
        EVP_EncryptFinal_ex(c.ctx, cipher + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, tag_size, cipher + plaintext.size()) != 1)
        throw std::runtime_error("error: AES-256-GCM encryption failed");
    return out;
}

std::optional<std::string> open(std::string_view key, std::string_view sealed) {
    // A wrong-sized key, or input too short to hold a nonce and a tag, fails before any OpenSSL
    // call.
    if (key.size() != 32 || sealed.size() < nonce_size + tag_size)
        return std::nullopt;
    const std::string_view nonce = sealed.substr(0, nonce_size);
    const std::string_view cipher = sealed.substr(nonce_size, sealed.size() - nonce_size - tag_size);
    // The tag is copied into a mutable string because the set-tag control takes a non-const
    // pointer.
    std::string tag(sealed.substr(sealed.size() - tag_size));
    std::string out(cipher.size(), '\0');
    CipherContext c;
    int length = 0;
    auto* plain = reinterpret_cast<unsigned char*>(out.data());
    // The tag must be set before DecryptFinal_ex, which is the step where a wrong key or an
    // altered byte fails the check.
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(c.ctx, plain, &length, bytes(cipher), static_cast<int>(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, tag_size, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, plain + length, &length) != 1)
        return std::nullopt;
    return out;
}

std::string pbkdf2_sha256(std::string_view password, std::string_view salt, unsigned iterations) {
    // Derives 32 bytes, the size of one SHA-256 output.
    std::string out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("error: PKCS5_PBKDF2_HMAC failed");
    return out;
}

std::string hmac(HmacDigest digest, std::string_view key, std::string_view data) {
    // Any digest other than sha1 or sha256 selects SHA-512.
    const EVP_MD* md = digest == HmacDigest::sha1     ? EVP_sha1()
                       : digest == HmacDigest::sha256 ? EVP_sha256()
                                                      : EVP_sha512();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!HMAC(md, key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &length))
        throw std::runtime_error("error: HMAC failed");
    return std::string(reinterpret_cast<const char*>(out), length);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // Lengths are compared openly; two empty texts are equal without calling CRYPTO_memcmp.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64url(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Unpadded output is ceil(4n/3) characters: 1 byte gives 2 and 3 bytes give 4.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        // Only the unread low bits of buffer matter; the & 0x3f mask discards older bits still
        // sitting above them.
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(alphabet[(buffer >> bits) & 0x3f]);
        }
    }
    // Leftover bits are padded with zeros on the right to form one last character.
    if (bits > 0)
        out.push_back(alphabet[(buffer << (6 - bits)) & 0x3f]);
    return out;
}

std::string base32(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.push_back(alphabet[(buffer >> bits) & 0x1f]);
        }
    }
    // Example: 1 byte gives 8 bits, one full character, and 3 bits padded into a second.
    if (bits > 0)
        out.push_back(alphabet[(buffer << (5 - bits)) & 0x1f]);
    return out;
}

std::optional<std::string> base32_decode(std::string_view text) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char raw : text) {
        // Spaces, '=' and '-' are skipped and lower case is accepted; any other character rejects
        // the whole text.
        if (raw == ' ' || raw == '=' || raw == '-')
            continue;
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= '2' && c <= '7')
            value = c - '2' + 26;
        else
            return std::nullopt;
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        // Each full byte is emitted as soon as 8 bits are buffered, and trailing bits short of a
        // byte are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

} // namespace selmora::demo::crypto
