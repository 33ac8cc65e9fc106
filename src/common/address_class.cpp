/*
 * Sorts IP addresses by network block, for two questions: whether an address belongs to a local
 * network, and whether it is on the stricter deny list. An address is first reduced: local_address
 * looks through carried_v4 for an embedded IPv4 host, while denied_address goes through
 * plain_address, which unwraps just the IPv4-mapped form. The result is then held against IPv4
 * blocks as 32-bit numbers or IPv6 blocks as 16 bytes. The functions share no changing state, so
 * they can be called in any order.
 */
#include "common/address_class.h"

#include <array>
#include <cstdint>
#include <string>

#include "common/ip_address.h"

namespace kiv {
namespace {

namespace ip = boost::asio::ip;

bool in_v4(std::uint32_t address, std::uint32_t net, int bits) {
    // A shift by 32 on a 32-bit value is undefined in C++, so a length of 0 gets its mask
    // separately.
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (address & mask) == net;
}

bool local_v4(const ip::address_v4& v4) {
    const auto a = v4.to_uint();
    const auto in = [a](std::uint32_t net, int bits) { return in_v4(a, net, bits); };
    return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
           in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10) || in(0xC0000000, 24) ||
           in(0xC6120000, 15) || in(0xE0000000, 4) || in(0xF0000000, 4) ||
           // The documentation ranges: never on the internet, so only ever a local network's.
           in(0xC0000200, 24) || in(0xC6336400, 24) || in(0xCB007100, 24);
}

bool denied_v4(const ip::address_v4& v4) {
    const auto a = v4.to_uint();
    // The two anycast services inside 192.0.0.0/24 are public.
    if (a == 0xC0000009 || a == 0xC000000A) return false;
    return local_v4(v4) || in_v4(a, 0xC0586300, 24);
}

// The first `bits` bits of `bytes` equal those of `net`.
bool in_v6(const ip::address_v6::bytes_type& bytes, const ip::address_v6::bytes_type& net,
           int bits) {
    for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        // The last byte compared may be partial: for a /20 the first two bytes are compared whole
        // and the third under 0xF0.
        const std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
        if ((bytes[i] & mask) != (net[i] & mask)) return false;
    }
    return true;
}

struct Block6 {
    const char* net;
    int bits;
};

bool in_any(const ip::address_v6::bytes_type& bytes, const auto& blocks) {
    for (const Block6& block : blocks) {
        if (in_v6(bytes, ip::make_address_v6(block.net).to_bytes(), block.bits)) return true;
    }
    return false;
}

// NAT64 addresses (64:ff9b::) begin with a zero byte and fail the 2000::/3 test; 6to4 ones fall to
// the 2002::/16 entry. Both are denied whatever IPv4 host they carry.
bool denied_v6(const ip::address_v6& v6) {
    const auto bytes = v6.to_bytes();
    if ((bytes[0] & 0xE0) != 0x20) return true;  // outside 2000::/3, the global unicast space
    // Anycast services inside 2001::/23 that answer on the internet.
    static constexpr std::array<Block6, 6> public_in_special = {{
        {"2001:1::1", 128},
        {"2001:1::2", 128},
        {"2001:3::", 32},
        {"2001:4:112::", 48},
        {"2001:20::", 28},
        {"2001:30::", 28},
    }};
    static constexpr std::array<Block6, 4> special = {{
        {"2001::", 23},
        {"2001:db8::", 32},
        {"2002::", 16},
        {"3fff::", 20},
    }};
    // The exceptions lie within 2001::/23, so a match there overrides the wider block: 2001:20::1
    // is in both lists and is not denied.
    return in_any(bytes, special) && !in_any(bytes, public_in_special);
}

}  // namespace

bool local_address(const ip::address& address) {
    if (address.is_v4()) return local_v4(address.to_v4());
    if (const auto v4 = carried_v4(address)) return local_v4(*v4);
    const auto v6 = address.to_v6();
    const auto bytes = v6.to_bytes();
    const bool documentation =
        bytes[0] == 0x20 && bytes[1] == 0x01 && bytes[2] == 0x0D && bytes[3] == 0xB8;
    // Masking with 0xFE lets fc and fd both match, which covers the unique local block fc00::/7.
    return v6.is_unspecified() || v6.is_loopback() || v6.is_link_local() || v6.is_site_local() ||
           v6.is_multicast() || (bytes[0] & 0xFE) == 0xFC || documentation;
}

std::optional<ip::address_v4> carried_v4(const ip::address& address) {
    if (address.is_v4()) return std::nullopt;
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6);
    const auto bytes = v6.to_bytes();
    const auto v4_at = [&bytes](std::size_t i) {
        return ip::address_v4({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
    };
    static const auto nat64 = ip::make_address_v6("64:ff9b::").to_bytes();
    if (in_v6(bytes, nat64, 96)) return v4_at(12);
    // The four bytes after the prefix are the host, so 2002:c0a8:0101:: yields 192.168.1.1.
    if (bytes[0] == 0x20 && bytes[1] == 0x02) return v4_at(2);
    return std::nullopt;
}

bool denied_address(const ip::address& address) {
    const ip::address plain = plain_address(address);
    return plain.is_v4() ? denied_v4(plain.to_v4()) : denied_v6(plain.to_v6());
}

bool ip_denied(std::string_view text) {
    const auto address = parse_ip(text);
    // Text that does not parse counts as denied, so a caller need not check the syntax first.
    return !address || denied_address(*address);
}

ip::address plain_address(const ip::address& address) {
    if (address.is_v4()) return address;
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6);
    // Rebuilding from the bare bytes leaves the scope id at zero, so fe80::1%2 and fe80::1 compare
    // equal.
    return ip::address_v6(v6.to_bytes());
}

}  // namespace kiv
