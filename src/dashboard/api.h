// The local HTTP API on 127.0.0.1, as the engine loads, feeds, starts and stops it. load_app,
// init_api and set_shutdown_callback from the engine loop; the server runs on its own thread
// "kiv-dashboard" and is shared with it (shared_ptr), so it outlives a join that timed out.
// Not built yet: the local HTTP API, brought by the dashboard subsystem. Meanwhile load_app says
// so and the engine goes on without it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/persist/event_store.h"
#include "core/settings/settings.h"
#include "core/trackers/dns/dns_resolver.h"
#include "core/trackers/proxy/proxy_server.h"

namespace kiv::dashboard {

// Loads the HTTP server and the API's application; the failure text when it cannot.
std::optional<std::string> load_app();

// What the API's routes reach. The settings are the engine's own mapping, with the live ports.
struct ApiParts {
    std::shared_ptr<const core::EngineConfig> config;
    std::shared_ptr<persist::EventStore> store;
    std::shared_ptr<trackers::DNSResolver> dns;
    std::shared_ptr<trackers::ProxyServer> proxy;
};
void init_api(ApiParts parts);

// Called by the quit route on a thread of its own.
void set_shutdown_callback(std::function<void()> callback);

class ApiServer {
public:
    // Serves host:port on the thread "kiv-dashboard"; `on_failure` runs on that thread when
    // serving ends with a failure.
    static std::shared_ptr<ApiServer> start(std::string host, int port,
                                            std::function<void(std::string)> on_failure);

    bool started() const;
    void request_exit();
    // Waits at most `seconds` for the thread to end and joins it; when it does not end in time
    // the thread is left to finish by itself. True when it ended.
    bool join_for(double seconds);
};

}  // namespace kiv::dashboard
