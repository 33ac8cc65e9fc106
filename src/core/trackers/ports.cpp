/*
 * Gives back the two ports unprobed and names IPv4 loopback as the sole host; write_bind_state
 * ignores the address lists and only logs the ports at debug level.
 */
#include "core/trackers/ports.h"

#include "common/logging.h"

namespace kiv::trackers {

ChosenPorts choose_ports(int dns_port, int proxy_port) { return {dns_port, proxy_port}; }

std::vector<std::string> loopback_hosts() { return {"127.0.0.1"}; }

void write_bind_state(int dns_port, int proxy_port, const std::vector<std::string>&,
                      const std::vector<std::string>&) {
    kiv::log::get("ports")->debug("bind state not built yet: DNS {}, proxy {}", dns_port,
                                  proxy_port);
}

}  // namespace kiv::trackers
