// The proxy's reading of request targets and its rule for which resolved addresses it may open:
// never loopback, link-local, private, multicast or unspecified ones (a page could otherwise
// reach local services through the proxy, or loop it into itself) unless a setting names the
// address, and never Kiv's own ports on a local address. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>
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

// The host of an "http://" or "https://" target; none for an origin-form path.
std::optional<std::string> extract_host_from_url(std::string_view target);

// The target an origin server is sent: the path and query of an "http://" or "https://" target
// ("/" when it names no path), without a fragment. Any other target is given back as it is.
std::string origin_form(std::string_view target);

// Scheme, host and path of a request target, without user, port, query or fragment: what a
// plain-HTTP block may store.
std::string safe_event_url(std::string_view target, std::string_view host);

// Loopback, link-local, private, shared, multicast, reserved or unspecified.
bool local_address(const boost::asio::ip::address& address);

struct TargetRule {
    std::vector<boost::asio::ip::address> allowed;  // local addresses allowed anyway
    std::vector<int> own_ports;                     // never opened on a local address
};
// Reads the texts of the allow list; entries that are not addresses are left out.
TargetRule make_target_rule(const std::vector<std::string>& allowed, std::vector<int> own_ports);
bool target_allowed(const TargetRule& rule, const boost::asio::ip::address& address, int port);

}  // namespace kiv::trackers
