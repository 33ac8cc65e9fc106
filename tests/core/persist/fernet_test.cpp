/*
 * Pins the token code to one known token in both directions, then shows that decryption gives no
 * value once the key, a byte of the token or its length has changed. Time and IV are passed in by
 * the caller, which is what makes the encrypted output repeatable.
 */
#include "core/persist/fernet.h"

#include <gtest/gtest.h>

#include "common/base64.h"

namespace kiv::persist {
namespace {

// The published interoperability vector of the token format.
constexpr const char* SECRET = "cw_1w061TsT-eiPC2bQ8o_wHnMSafEefCuKzHvmH0y1=";
constexpr const char* TOKEN =
    "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_"
    "5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA==";
constexpr std::uint64_t MADE_AT = 499162800;  // 1985-10-26T01:20:00-07:00

// Sixteen bytes counting 0 to 15; with a random IV the comparison with TOKEN could not hold.
std::string iv() {
    std::string out;
    for (int i = 0; i < 16; ++i) out += static_cast<char>(i);
    return out;
}

TEST(Fernet, MatchesTheReferenceTokenByteForByte) {
    const std::string key = base64url_decode(SECRET).value();
    EXPECT_EQ(fernet_encrypt(key, "hello", MADE_AT, iv()).value(), TOKEN);
    EXPECT_EQ(fernet_decrypt(key, TOKEN).value(), "hello");
}

TEST(Fernet, RefusesTamperedOrForeignTokens) {
    const std::string key = base64url_decode(SECRET).value();
    std::string other_key = key;
    other_key[0] ^= 1;
    EXPECT_FALSE(fernet_decrypt(other_key, TOKEN).has_value());

    std::string raw = base64url_decode(TOKEN).value();
    // One bit is flipped in the version byte, the start of the IV, the ciphertext and the end of
    // the HMAC.
    for (const std::size_t at : std::initializer_list<std::size_t>{0, 9, 30, raw.size() - 1}) {
        SCOPED_TRACE(at);
        std::string bent = raw;
        bent[at] ^= 0x01;
        EXPECT_FALSE(fernet_decrypt(key, base64url_encode(bent, true)).has_value());
    }
    // Forty bytes are fewer than the 73 that version, time, IV, one cipher block and HMAC need.
    EXPECT_FALSE(fernet_decrypt(key, base64url_encode(raw.substr(0, 40), true)).has_value());
    EXPECT_FALSE(fernet_decrypt(key, "not a token").has_value());
}

}  // namespace
}  // namespace kiv::persist
