// What the local API's routes reach: the engine's collaborators, bound once by init_api before
// the server serves, and read by each request through bound_parts(). Every pointer may be null
// (a collaborator that could not be made); a route that needs one answers 503 as its family
// says. The event store and the list manager are safe from any thread; the proxy and the DNS
// server belong to the engine loop, so a route reaches them only through their thread-safe
// counters or through `on_engine_loop`.
#pragma once

#include <functional>
#include <memory>

#include "core/persist/event_store.h"
#include "core/settings/settings.h"
#include "core/trackers/dns/dns_resolver.h"
#include "core/trackers/lists/blocklist_loader.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/proxy/proxy_server.h"

namespace kiv::dashboard {

struct ApiParts {
    std::shared_ptr<const core::EngineConfig> config;  // never null once bound
    std::shared_ptr<persist::EventStore> store;
    std::shared_ptr<trackers::BlocklistManager> blocklist;
    // The feed loader over `blocklist`: its refresh and added sources block, so routes call it
    // on their own thread.
    std::shared_ptr<trackers::BlocklistLoader> lists_loader;
    std::shared_ptr<trackers::DNSResolver> dns;
    std::shared_ptr<trackers::ProxyServer> proxy;
    // Runs `job` on the engine loop and does not wait; none: run it in place (tests).
    std::function<void(std::function<void()>)> on_engine_loop;
};

// Binds the collaborators (init_api calls this); a null config becomes an empty mapping.
void bind_parts(ApiParts parts);
// The bound collaborators; before any bind, all of them null and an empty config. Any thread.
std::shared_ptr<const ApiParts> bound_parts();

}  // namespace kiv::dashboard
