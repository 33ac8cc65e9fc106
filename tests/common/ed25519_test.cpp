/*
 * Checks Ed25519 key derivation, signing and verification against one known vector, then the
 * inputs that must be refused; keys and signatures are raw byte strings, so the hex constants are
 * converted first.
 */
#include "common/ed25519.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// Takes two digits per step, so an odd last digit is dropped: "d75" gives the single byte d7.
std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// RFC 8032, test 1 (empty message).
const std::string SEED = unhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const std::string PUB = unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const std::string SIG = unhex(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b4"
    "6bd25bf5f0595bbe"
    "24655141438e7a100b");

TEST(Ed25519, KnownAnswer) {
    EXPECT_EQ(ed25519_public_of(SEED).value(), PUB);
    EXPECT_EQ(ed25519_sign(SEED, "").value(), SIG);
    EXPECT_TRUE(ed25519_verify(PUB, "", SIG));
}

TEST(Ed25519, RefusesBadInput) {
    EXPECT_FALSE(ed25519_verify(PUB, "x", SIG));
    // Dropping one byte leaves a 31-byte key here and a 63-byte signature below; both must give
    // false.
    EXPECT_FALSE(ed25519_verify(PUB.substr(1), "", SIG));
    EXPECT_FALSE(ed25519_verify(PUB, "", SIG.substr(1)));
    EXPECT_FALSE(ed25519_public_of("short").has_value());
    EXPECT_FALSE(ed25519_sign("short", "m").has_value());
    auto a = ed25519_new_seed(), b = ed25519_new_seed();
    // Stops the test before an empty optional is dereferenced.
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace kiv
