// The loopback DNS server. Made, started and stopped on the engine loop; its answers run there
// too. Until the network guard builds it, it binds nothing and reports its configured port.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/asio.h"
#include "core/flow_event.h"
#include "core/moment/hold_engine.h"
#include "core/trackers/ports.h"

namespace kiv::trackers {

using PauseCheck = std::function<moment::PauseVerdict(const std::string& host)>;

struct DnsSetup {
    core::EventSink on_event;
    PauseCheck pause_check;
    std::vector<std::string> endpoints;
    std::string fallback;
    int port = 0;
    std::string listen_host = "127.0.0.1";
    int cache_ttl_seconds = 60;
    double doh_timeout_seconds = 2.5;
};

class DNSResolver {
public:
    DNSResolver(asio::io_context& loop, DnsSetup setup);

    ListenStart start();
    void stop();
    int port() const { return setup_.port; }
    std::vector<std::string> listen_addrs() const;
    bool listening() const { return started_; }

private:
    asio::io_context& loop_;
    DnsSetup setup_;
    bool started_ = false;
};

}  // namespace kiv::trackers
