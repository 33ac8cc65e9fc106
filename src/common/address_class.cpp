#include "common/address_class.h"

#include <cstdint>

namespace kiv {
namespace {

bool local_v4(const boost::asio::ip::address_v4& v4) {
    const auto a = v4.to_uint();
    const auto in = [a](std::uint32_t net, int bits) {
        const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
        return (a & mask) == net;
    };
    return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
           in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10) || in(0xC0000000, 24) ||
           in(0xC6120000, 15) || in(0xE0000000, 4) || in(0xF0000000, 4) ||
           // The documentation ranges: never on the internet, so only ever a local network's.
           in(0xC0000200, 24) || in(0xC6336400, 24) || in(0xCB007100, 24);
}

}  // namespace

bool local_address(const boost::asio::ip::address& address) {
    if (address.is_v4()) return local_v4(address.to_v4());
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped())
        return local_v4(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
    const auto bytes = v6.to_bytes();
    const bool documentation =
        bytes[0] == 0x20 && bytes[1] == 0x01 && bytes[2] == 0x0D && bytes[3] == 0xB8;
    return v6.is_unspecified() || v6.is_loopback() || v6.is_link_local() || v6.is_site_local() ||
           v6.is_multicast() || (bytes[0] & 0xFE) == 0xFC || documentation;
}

boost::asio::ip::address plain_address(const boost::asio::ip::address& address) {
    if (address.is_v4()) return address;
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6);
    return boost::asio::ip::address_v6(v6.to_bytes());
}

}  // namespace kiv
