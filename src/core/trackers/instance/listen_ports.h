// The two listen ports (DNS over UDP, proxy over TCP), chosen at every start so that a port
// another program holds does not stop start-up, and the bind state file that records the live
// ports for processes that cannot ask the engine. Called on the engine loop during start-up;
// the file may be read from any thread or process (it is replaced whole by one rename).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "platform/atomic_file.h"
#include "platform/port_probe.h"

namespace kiv::trackers {

using platform::PortProtocol;

inline constexpr int PORT_RANGE_LOW = 49152;
inline constexpr int PORT_RANGE_HIGH = 65535;
// Never chosen, even inside the range.
inline constexpr std::array<int, 7> FORBIDDEN_PORTS = {53, 80, 443, 5353, 5355, 8000, 8080};
inline constexpr int DNS_PREFERRED_PORT = 51234;
inline constexpr int PROXY_PREFERRED_PORT = 51235;
inline constexpr std::string_view LOOPBACK_V4 = "127.0.0.1";
inline constexpr std::string_view LOOPBACK_V6 = "::1";

// A whole port within 49152 to 65535 that is not forbidden.
bool usable_port(int port);

// DATA/runtime/bind_state.json.
std::filesystem::path bind_state_path();

// The file's object; an empty object when it is missing, unreadable, not JSON or not an object.
Json load_bind_state();

// Writes {"dns_port", "proxy_port", "dns_addrs", "proxy_addrs"} on one line, ASCII only, with a
// blank after each comma and colon. An empty address list is written as both loopbacks.
Status write_bind_state(int dns_port, int proxy_port, std::vector<std::string> dns_addrs = {},
                        std::vector<std::string> proxy_addrs = {});

struct ChosenPorts {
    int dns_port = 0;
    int proxy_port = 0;
    bool operator==(const ChosenPorts&) const = default;
};

// How a listener's start went: a failed bind is an operating-system error (port in use).
struct ListenStart {
    bool ok = true;
    bool os_error = false;
    std::string error;
};

// The saved ports of a bind state object, each replaced by its preferred port when missing, 0,
// not a number, forbidden or out of range; equal ports move the proxy one up (one down at 65535).
ChosenPorts preferred_ports(const Json& saved);
ChosenPorts preferred_ports();  // from the bind state file

// The first free port of the walk from `start` up to 65535, then from 49152 up, skipping
// forbidden and taken ports. Free means a test bind succeeds on 127.0.0.1 (when listed) and on
// ::1 (when listed and the IPv6 loopback can be bound). When none is free, the system's pick.
int pick_free_port(int start, PortProtocol protocol = PortProtocol::tcp,
                   const std::vector<std::string>& hosts = {std::string(LOOPBACK_V4),
                                                            std::string(LOOPBACK_V6)},
                   const std::set<int>& taken = {});

// The (DNS, proxy) ports to listen on: the saved ports, overridden by usable preferences (the
// settings' `dns_port` and `proxy_port`), each walked to a free port on both loopbacks; the
// DNS port counts as taken for the proxy.
ChosenPorts resolve_listen_ports(std::optional<int> dns_preference = std::nullopt,
                                 std::optional<int> proxy_preference = std::nullopt);

// True when a UDP socket binds to ::1 (IPv6-only).
bool ipv6_loopback_available();

// ["127.0.0.1"], plus "::1" when the IPv6 loopback can be bound.
std::vector<std::string> loopback_hosts();

// "http://127.0.0.1:51235/proxy.pac"; an IPv6 literal host is put in brackets once.
std::string pac_url(std::string_view host, int port);

}  // namespace kiv::trackers
