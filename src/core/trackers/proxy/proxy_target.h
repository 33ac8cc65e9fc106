// The proxy's reading of request targets and its rule for which resolved addresses it may open:
// never loopback, link-local, private, documentation, multicast or unspecified ones, nor this
// machine's own interface addresses (a page could otherwise reach local services through the
// proxy, or loop it into itself), nor a NAT64 or 6to4 address that carries one of them, unless a
// setting names the address, and never Kiv's own ports on a local address. Pure functions; any
// thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include "common/address_class.h"
#include "common/asio.h"

namespace kiv::trackers {

struct HostPort {
    std::string host;
    int port = 0;
    bool operator==(const HostPort&) const = default;
};

// "host:port", "[v6]:port" or "host"; a port that is not a number gives the whole target as
// the host with the default port.
HostPort parse_host_port(std::string_view target, int default_port);

// The authority a plain-HTTP request is sent to, read once so that the verdict, the connection
// and the Host header sent on all name the same one: that of an "http://" or "https://" target
// (the scheme in any case, a user part dropped), or else the one Host header of an origin-form
// target ("/path" or "*"). Port 80 when none is named. None, and the request is refused, for
// any other scheme or target form, "//host", a host that is empty or not one name or address,
// a port that is not a number, or more than one Host header (an origin could read another
// one than the one judged).
std::optional<HostPort> plain_authority(std::string_view target,
                                        const std::vector<std::string_view>& host_headers);

// The Host header that names `authority`: IPv6 in brackets, the port unless it is 80.
std::string host_header_value(const HostPort& authority);

// The target an origin server is sent: the path and query of an "http://" or "https://" target
// (the scheme in any case; "/" when it names no path), without a fragment. Any other target is
// given back as it is.
std::string origin_form(std::string_view target);

// Scheme, host and path of a request target, without user, port, query or fragment: what a
// plain-HTTP block may store.
std::string safe_event_url(std::string_view target, std::string_view host);

using AddressList = std::vector<boost::asio::ip::address>;

struct TargetRule {
    AddressList allowed;         // local addresses allowed anyway
    std::vector<int> own_ports;  // never opened on a local address
    // This machine's interface addresses in plain form (own_addresses.h), refused as local ones.
    std::shared_ptr<const AddressList> own_addresses;
};
// Reads the texts of the allow list; entries that are not addresses are left out.
TargetRule make_target_rule(const std::vector<std::string>& allowed, std::vector<int> own_ports);
bool target_allowed(const TargetRule& rule, const boost::asio::ip::address& address, int port);

}  // namespace kiv::trackers
