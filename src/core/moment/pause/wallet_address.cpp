#include "core/moment/pause/wallet_address.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/crypto.h"

namespace kiv::moment {
namespace {

constexpr std::string_view BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::string_view BECH32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::string_view SEGWIT_PREFIX = "bc1";
constexpr std::size_t SEGWIT_LEAST_DATA = 7;  // the witness version and the 6-character checksum

// A legacy address: a version byte, the 20-byte hash and the first 4 bytes of its check.
constexpr std::size_t LEGACY_BYTES = 25;
constexpr std::size_t CHECKED_BYTES = 21;
constexpr std::uint8_t PAY_TO_KEY = 0x00;
constexpr std::uint8_t PAY_TO_SCRIPT = 0x05;

// What the checksum of a good Bech32 (witness version 0) or Bech32m (later versions) word
// leaves.
constexpr std::uint32_t BECH32_LEAVES = 1;
constexpr std::uint32_t BECH32M_LEAVES = 0x2bc830a3;

// The Base58 number as big-endian bytes, a zero byte for each leading "1"; none for a character
// outside the alphabet or a number too long for a legacy address.
std::optional<std::string> base58_bytes(std::string_view word) {
    std::vector<std::uint8_t> number;  // base 256, lowest digit first
    for (const char c : word) {
        const std::size_t digit = BASE58.find(c);
        if (digit == std::string_view::npos) return std::nullopt;
        unsigned carry = static_cast<unsigned>(digit);
        for (std::uint8_t& byte : number) {
            carry += byte * 58u;
            byte = static_cast<std::uint8_t>(carry & 0xff);
            carry >>= 8;
        }
        for (; carry > 0; carry >>= 8) number.push_back(static_cast<std::uint8_t>(carry & 0xff));
        if (number.size() > LEGACY_BYTES) return std::nullopt;
    }
    const std::size_t ones = std::min(word.find_first_not_of('1'), word.size());
    std::string bytes(ones, '\0');
    bytes.append(number.rbegin(), number.rend());
    return bytes;
}

bool legacy_checks(std::string_view word) {
    const std::optional<std::string> bytes = base58_bytes(word);
    if (!bytes || bytes->size() != LEGACY_BYTES) return false;
    const auto version = static_cast<std::uint8_t>((*bytes)[0]);
    if (version != PAY_TO_KEY && version != PAY_TO_SCRIPT) return false;
    const std::string check = sha256(sha256(std::string_view(*bytes).substr(0, CHECKED_BYTES)));
    return bytes->compare(CHECKED_BYTES, 4, check, 0, 4) == 0;
}

std::uint32_t bech32_polymod(const std::vector<std::uint8_t>& values) {
    constexpr std::array<std::uint32_t, 5> GENERATOR = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa,
                                                        0x3d4233dd, 0x2a1462b3};
    std::uint32_t checksum = 1;
    for (const std::uint8_t value : values) {
        const std::uint32_t top = checksum >> 25;
        checksum = ((checksum & 0x1ffffff) << 5) ^ value;
        for (std::size_t i = 0; i < GENERATOR.size(); ++i)
            if ((top >> i) & 1) checksum ^= GENERATOR[i];
    }
    return checksum;
}

bool segwit_checks(std::string_view word) {
    if (word.size() < SEGWIT_PREFIX.size() + SEGWIT_LEAST_DATA) return false;
    const std::string_view human = SEGWIT_PREFIX.substr(0, SEGWIT_PREFIX.size() - 1);
    std::vector<std::uint8_t> values;
    for (const char c : human) values.push_back(static_cast<std::uint8_t>(c) >> 5);
    values.push_back(0);
    for (const char c : human) values.push_back(static_cast<std::uint8_t>(c) & 31);
    for (const char c : word.substr(SEGWIT_PREFIX.size())) {
        const std::size_t value = BECH32.find(c);
        if (value == std::string_view::npos) return false;
        values.push_back(static_cast<std::uint8_t>(value));
    }
    const std::uint32_t left = bech32_polymod(values);
    return left == BECH32_LEAVES || left == BECH32M_LEAVES;
}

}  // namespace

bool bitcoin_address_checks(std::string_view word) {
    if (word.starts_with(SEGWIT_PREFIX)) return segwit_checks(word);
    if (word.starts_with('1') || word.starts_with('3')) return legacy_checks(word);
    return false;
}

}  // namespace kiv::moment
