// The listen ports of the DNS server and the proxy, and the bind state that tells other
// processes where they listen. Any thread. Until the network guard builds the port walk, the
// configured ports are taken as they are and no bind state is written.
#pragma once

#include <string>
#include <vector>

namespace kiv::trackers {

// How a listener's start went: a failed bind is an operating-system error (port in use).
struct ListenStart {
    bool ok = true;
    bool os_error = false;
    std::string error;
};

struct ChosenPorts {
    int dns_port = 0;
    int proxy_port = 0;
};

// The two ports to listen on, starting from the preferred ones.
ChosenPorts choose_ports(int dns_port, int proxy_port);

// The loopback hosts the listeners bind: 127.0.0.1, and ::1 when it can be bound.
std::vector<std::string> loopback_hosts();

// Writes DATA/runtime/bind_state.json.
void write_bind_state(int dns_port, int proxy_port, const std::vector<std::string>& dns_addrs,
                      const std::vector<std::string>& proxy_addrs);

}  // namespace kiv::trackers
