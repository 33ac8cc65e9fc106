/*
 * Checks the text and byte helpers: the Base64 alphabets and their strict decoding, SHA-256,
 * random bytes, constant-time comparison, and UTF-8 and blank handling.
 */
#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/crypto.h"
#include "common/text.h"

namespace kiv {
namespace {

TEST(Base64, ThreeFormsRoundTrip) {
    // The explicit length keeps the zero byte, which would otherwise end the string. The first
    // three bytes split into the values 62, 63, 63, 62, so both characters that differ between the
    // alphabets appear.
    const std::string bytes("\xfb\xff\xfe\x00\x01", 5);
    EXPECT_EQ(base64_encode(bytes), "+//+AAE=");
    EXPECT_EQ(base64url_encode(bytes, true), "-__-AAE=");
    EXPECT_EQ(base64url_encode(bytes, false), "-__-AAE");
    EXPECT_EQ(base64_decode("+//+AAE=").value(), bytes);
    EXPECT_EQ(base64url_decode("-__-AAE=").value(), bytes);
    EXPECT_EQ(base64url_decode("-__-AAE").value(), bytes);
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_decode("").value(), "");
}

TEST(Base64, RejectsWhatIsNotItsForm) {
    for (const char* bad : {"-__-AAE=", "abc!", "A", "AB=C", "AB===", "QQ=x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(base64_decode(bad).has_value());
    }
    EXPECT_FALSE(base64url_decode("+//+AAE=").has_value());
    // R is 17, binary 010001, and one output byte uses only its top two bits; the remaining 0001
    // must be zero.
    EXPECT_FALSE(base64url_decode("QR==").has_value());  // non-zero leftover bits
}

TEST(Crypto, Sha256HexAndRandom) {
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto a = secure_random(32), b = secure_random(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(constant_time_equals("same", "same"));
    EXPECT_FALSE(constant_time_equals("same", "sane"));
    EXPECT_FALSE(constant_time_equals("same", "same!"));
}

TEST(Text, Utf8Walking) {
    // The limit counts code points, not bytes: é takes two bytes, so this prefix is three bytes
    // long.
    EXPECT_EQ(utf8_prefix("héllo", 2), "hé");
    EXPECT_EQ(utf8_length("h\U0001F600"), 2u);
    EXPECT_EQ(to_valid_utf8("ok\xC3"), "ok\xEF\xBF\xBD");
    EXPECT_EQ(to_valid_utf8("\xEF\xBF\xBD fine"), "\xEF\xBF\xBD fine");
    // Each of the three bytes gets its own replacement character, not one for the whole sequence.
    EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // lone surrogate
    EXPECT_EQ(trim(" \t x y \n"), "x y");
    EXPECT_EQ(collapse_spaces("\n  Sign \t\r\n in\f now  "), "Sign in now");
    EXPECT_EQ(collapse_spaces(" \v "), "");
}

}  // namespace
}  // namespace kiv
