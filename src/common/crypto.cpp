/*
 * Wraps OpenSSL's hashing, random bytes and comparison for byte strings, and builds hex text and
 * UUIDs on top of them. A failure of the random source travels up as nullopt, through random_uuid
 * too.
 */
#include "common/crypto.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace kiv {

std::string sha256(std::string_view bytes) {
    std::string out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
           reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

std::string hex_encode(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) { return hex_encode(sha256(bytes)); }

std::optional<std::string> secure_random(std::size_t count) {
    std::string out(count, '\0');
    if (count > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> random_uuid() {
    // Byte 6 keeps its low four bits and gets version 4 on top (0xAB becomes 0x4B); byte 8 gets
    // the variant bits 10 (0xFF becomes 0xBF). These must be set before the hex is made.
    std::optional<std::string> bytes = secure_random(16);
    if (!bytes) return std::nullopt;
    (*bytes)[6] = static_cast<char>((static_cast<unsigned char>((*bytes)[6]) & 0x0F) | 0x40);
    (*bytes)[8] = static_cast<char>((static_cast<unsigned char>((*bytes)[8]) & 0x3F) | 0x80);
    const std::string hex = hex_encode(*bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

bool constant_time_equals(std::string_view a, std::string_view b) {
    // Lengths are not hidden: unequal ones return at once, and CRYPTO_memcmp needs equal ones to
    // stay within both buffers.
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kiv
