/*
 * Drops the sink given to bind after one debug line; a tick does nothing.
 */
#include "core/sense/connection_scan.h"

#include "common/logging.h"

namespace kiv::sense {

void bind_connection_scan(core::EventSink) {
    kiv::log::get("connection_scan")->debug("connection scan not built yet: nothing to bind");
}

void connection_scan_tick() {}

}  // namespace kiv::sense
