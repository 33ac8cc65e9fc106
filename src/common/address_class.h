// Which addresses are this PC's or its network's rather than the internet's (the proxy's rule),
// and the stricter deny list of every connection Kiv itself opens on outside input (page looks,
// downloads): anything that is not a plain public unicast address. Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace kiv {

// Loopback, link-local, private, shared, documentation, benchmarking, multicast, reserved or
// unspecified; an IPv6 address that carries an IPv4 one (carried_v4) is judged as that.
bool local_address(const boost::asio::ip::address& address);

// The IPv4 address an IPv6 one is delivered to: IPv4-mapped (::ffff:0:0/96), NAT64
// (64:ff9b::/96, in its last four bytes) or 6to4 (2002::/16, in the four after the prefix). A
// translator or relay on the way hands such an address to that IPv4 host, so it is as local as
// the host is. None for IPv4 and every other IPv6 address.
std::optional<boost::asio::ip::address_v4> carried_v4(const boost::asio::ip::address& address);

// On the deny list: every local address but the two anycast service addresses 192.0.0.9 and
// 192.0.0.10, the retired 6to4 relay block 192.88.99.0/24, all IPv6 outside 2000::/3, and inside
// it the special-purpose blocks (2001::/23 but its few anycast services, 2001:db8::/32,
// 2002::/16, 3fff::/20). An IPv4-mapped IPv6 address is judged as the IPv4 address it carries.
bool denied_address(const boost::asio::ip::address& address);

// The same for a text; a text that is not an IPv4 or IPv6 address is denied.
bool ip_denied(std::string_view text);

// The form addresses are compared in: an IPv4-mapped IPv6 address as IPv4, an IPv6 one
// without its scope.
boost::asio::ip::address plain_address(const boost::asio::ip::address& address);

}  // namespace kiv
