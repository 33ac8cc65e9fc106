/*
 * Keeps the setup and a started flag that start() sets and stop() clears. listening() reports that
 * flag, so it tells whether start() has run, not whether a socket is bound.
 */
#include "core/trackers/proxy_server.h"

#include "common/logging.h"

namespace kiv::trackers {

ProxyServer::ProxyServer(asio::io_context& loop, ProxySetup setup)
    : loop_(loop), setup_(std::move(setup)) {}

ListenStart ProxyServer::start() {
    kiv::log::get("proxy")->debug("proxy not built yet: nothing bound on port {}", setup_.port);
    started_ = true;
    return {};
}

void ProxyServer::stop() { started_ = false; }

std::vector<std::string> ProxyServer::listen_addrs() const { return {}; }

void ProxyServer::drop_tunnels(const std::string& host) {
    kiv::log::get("proxy")->debug("proxy not built yet: no tunnels to {}", host);
}

}  // namespace kiv::trackers
