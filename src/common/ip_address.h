// IP address texts read one strict way on every system. The systems' own parsers differ:
// Windows takes the old inet_aton forms ("8.1.1", "0x7f.0.0.1", "010.0.0.1") that Linux refuses,
// so a list entry or a listen address would mean one address here and another there. Taken:
// IPv4 as four decimal parts of 0 to 255 without leading zeros; IPv6 as groups of one to four hex
// digits with at most one "::", an optional dotted IPv4 tail and, where said, a "%scope". Pure;
// any thread.
#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace kiv {

std::optional<boost::asio::ip::address_v4> parse_ipv4(std::string_view text);
std::optional<boost::asio::ip::address_v6> parse_ipv6(std::string_view text);
// Either family.
std::optional<boost::asio::ip::address> parse_ip(std::string_view text);

}  // namespace kiv
