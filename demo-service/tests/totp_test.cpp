// Authenticator codes against the reference values of RFC 6238, appendix B, and the base32 keys apps use.
#include "auth/totp.hpp"
#include "common/crypto.hpp"

#include <gtest/gtest.h>

namespace selmora::demo::auth {
namespace {

using crypto::HmacDigest;

// Each digest uses its own ASCII key, of 20, 32 and 64 bytes, and the codes below are expected for
// each time.
TEST(Totp, MatchesTheRfc6238ReferenceValues) {
    const std::string sha1_key = "12345678901234567890";
    const std::string sha256_key = "12345678901234567890123456789012";
    const std::string sha512_key = "1234567890123456789012345678901234567890123456789012345678901234";
    struct Case {
        std::int64_t time;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    } cases[] = {
        {59, "94287082", "46119246", "90693936"},         {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"}, {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"}, {20000000000, "65353130", "77737706", "47863826"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // The options are the digest, the number of digits and the step in seconds; here 8 digits
        // with 30-second steps.
        EXPECT_EQ(totp_code(sha1_key, c.time, {HmacDigest::sha1, 8, 30}), c.sha1);
        EXPECT_EQ(totp_code(sha256_key, c.time, {HmacDigest::sha256, 8, 30}), c.sha256);
        EXPECT_EQ(totp_code(sha512_key, c.time, {HmacDigest::sha512, 8, 30}), c.sha512);
    }
    // Six digits are the last six of the same value, leading zeros kept.
    EXPECT_EQ(totp_code(sha1_key, 1111111109), "081804");
}

TEST(Totp, AcceptsOneStepOfDriftAndNothingMalformed) {
    const std::string key = "12345678901234567890";
    const std::int64_t now = 1111111111;
    struct Case {
        std::string code;
        bool accepted;
    } cases[] = {
        {totp_code(key, now), true},
        {totp_code(key, now - 30), true},
        {totp_code(key, now + 30), true},
        {totp_code(key, now - 60), false},
        {totp_code(key, now + 60), false},
        {"", false},
        {"12345", false},
        {"1234567", false},
        {" " + totp_code(key, now).substr(1), false},
        {"abcdef", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(totp_verify(key, c.code, now), c.accepted) << "code \"" << c.code << '"';
    // An empty key is refused even when the code was computed from that same empty key.
    EXPECT_FALSE(totp_verify("", totp_code("", now), now)) << "no secret, no code";
}

TEST(Totp, Base32RoundTripsAndReadsWhatPeopleType) {
    EXPECT_EQ(crypto::base32("12345678901234567890"), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    // Lowercase letters and spaces are accepted, the way people type keys from a screen.
    EXPECT_EQ(crypto::base32_decode("gezd gnbv gy3t qojq gezd gnbv gy3t qojq"), "12345678901234567890");
    EXPECT_EQ(crypto::base32_decode("MZXW6==="), "foo");
    // A character outside the base32 alphabet gives an empty optional rather than partial bytes.
    EXPECT_FALSE(crypto::base32_decode("GEZ1"));
}

} // namespace
} // namespace selmora::demo::auth
