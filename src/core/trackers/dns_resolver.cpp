/*
 * Stores the setup and flips a started flag without opening a socket, so after start() listening()
 * is true while listen_addrs() stays empty.
 */
#include "core/trackers/dns_resolver.h"

#include "common/logging.h"

namespace kiv::trackers {

DNSResolver::DNSResolver(asio::io_context& loop, DnsSetup setup)
    : loop_(loop), setup_(std::move(setup)) {}

ListenStart DNSResolver::start() {
    kiv::log::get("dns_resolver")
        ->debug("DNS server not built yet: nothing bound on port {}", setup_.port);
    started_ = true;
    return {};
}

void DNSResolver::stop() { started_ = false; }

std::vector<std::string> DNSResolver::listen_addrs() const { return {}; }

}  // namespace kiv::trackers
