// The network road of the moment intake: one event the event flow routed here, handed to the
// intake with its type as source and fetching allowed, never to the tray. A quiet tip after an
// attack host was cut off is logged; nothing else comes back. A worker's thread, never the
// engine loop.
#pragma once

#include <string_view>

#include "common/json.h"

namespace kiv::moment {

void ingest_network_event(std::string_view event_type, std::string_view host,
                          std::string_view category, const Json& details);

}  // namespace kiv::moment
