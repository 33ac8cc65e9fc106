// What the real parts groups of engine_wiring.h share: the objects the start makes, and one
// maker per group (each in its engine_wiring_<group>.cpp). Internal to the engine's wiring.
#pragma once

#include <memory>

#include "core/engine/engine_parts.h"

namespace kiv::persist {
class EventStore;
}
namespace kiv::flow {
class Notifier;
}
namespace kiv::trackers {
class BlocklistManager;
class BlocklistLoader;
class DNSResolver;
class BlockSinkhole;
}  // namespace kiv::trackers

namespace kiv::core {

// What the groups make and share. Each object is made by one start step, on the loop or on a
// worker that the engine waits for, before any later step reads it; afterwards it is only read.
struct WiredObjects {
    std::shared_ptr<const EngineConfig> config;
    std::shared_ptr<persist::EventStore> store;  // made on a worker
    std::shared_ptr<flow::Notifier> notifier;
    // The engine's own list manager: the verdicts of the DNS server and the proxy, the PAC's
    // tails and the attack memory all read this one.
    std::shared_ptr<trackers::BlocklistManager> blocklist;
    std::shared_ptr<trackers::BlocklistLoader> loader;  // fills `blocklist` from the feeds
    std::shared_ptr<trackers::DNSResolver> dns;
    std::shared_ptr<trackers::ProxyServer> proxy;
    std::shared_ptr<trackers::BlockSinkhole> sinkhole;
    asio::io_context* loop = nullptr;  // the engine loop, known from make_proxy on
};

using Objects = std::shared_ptr<WiredObjects>;

std::shared_ptr<ProcessParts> wired_process_parts(Objects objects);
std::shared_ptr<RecordsParts> wired_records_parts(Objects objects);
std::shared_ptr<ListsParts> wired_lists_parts(Objects objects);
std::shared_ptr<ListenerParts> wired_listener_parts(Objects objects);
std::shared_ptr<MomentParts> wired_moment_parts();
std::shared_ptr<ApiParts> wired_api_parts(Objects objects);
std::shared_ptr<ActParts> wired_act_parts(Objects objects);
std::shared_ptr<SenseParts> wired_sense_parts(Objects objects);
std::shared_ptr<TissueParts> wired_tissue_parts(Objects objects);

}  // namespace kiv::core
