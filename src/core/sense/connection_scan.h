// The connection scan of the sense loop: each tick maps processes to the hosts they talk to
// and raises a `proxy_block` event for a malware or miner host. bind from the engine loop;
// tick on a worker thread.
// Not built yet: the connection scan, brought by the sense subsystem. Meanwhile tick finds
// nothing and bind only logs.
#pragma once

#include "core/engine/flow_event.h"

namespace kiv::sense {

void bind_connection_scan(core::EventSink sink);
void connection_scan_tick();

}  // namespace kiv::sense
