// The loopback HTTP proxy that serves the PAC file and starves tracker tunnels. Made, started
// and stopped on the engine loop. Until the network guard builds it, it binds nothing and
// reports its configured port.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/asio.h"
#include "core/flow_event.h"
#include "core/trackers/dns_resolver.h"
#include "core/trackers/listen_ports.h"

namespace kiv::trackers {

// (host, client address, duration, bytes sent, bytes received, method, port).
using ConnectionCallback = std::function<void(const std::string&, const std::string&, double,
                                              long long, long long, const std::string&, int)>;

struct ProxySetup {
    core::EventSink on_event;
    ConnectionCallback on_connection;
    PauseCheck pause_check;
    int port = 0;
    std::string listen_host = "127.0.0.1";
};

class ProxyServer {
public:
    ProxyServer(asio::io_context& loop, ProxySetup setup);

    ListenStart start();
    void stop();
    int port() const { return setup_.port; }
    std::vector<std::string> listen_addrs() const;
    bool listening() const { return started_; }
    // Drops every open tunnel to the host. Engine loop only.
    void drop_tunnels(const std::string& host);

private:
    asio::io_context& loop_;
    ProxySetup setup_;
    bool started_ = false;
};

}  // namespace kiv::trackers
