// Which addresses are this PC's or its network's rather than the internet's: the one rule every
// part that opens a connection for outside input (the proxy, downloads) refuses by. Pure; any
// thread.
#pragma once

#include <boost/asio/ip/address.hpp>

namespace kiv {

// Loopback, link-local, private, shared, documentation, benchmarking, multicast, reserved or
// unspecified.
bool local_address(const boost::asio::ip::address& address);

// The form addresses are compared in: an IPv4-mapped IPv6 address as IPv4, an IPv6 one
// without its scope.
boost::asio::ip::address plain_address(const boost::asio::ip::address& address);

}  // namespace kiv
