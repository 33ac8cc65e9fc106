// The two refresh loops of the block lists: "blocklists" reloads the tracker lists every
// `blocklist_refresh_hours` and "threat_feeds" the threat feeds every
// `threat_feed_refresh_hours`, each waiting a whole period before its first run; after a run
// where a list failed, the next comes sooner (retry_backoff.h). Tasks on the engine loop;
// every load runs on the worker pool. They end when the stop event is set.
#pragma once

#include <memory>

#include "common/asio.h"
#include "common/loop_event.h"

namespace kiv::trackers {

class BlocklistLoader;

// The waits are named "blocklists refresh" and "threat_feeds refresh".
awaitable<void> run_refresh_loops(std::shared_ptr<BlocklistLoader> loader, asio::thread_pool& pool,
                                  LoopEvent& stop, Waits& waits);

}  // namespace kiv::trackers
