// The PAC file that routes tracker-looking names to Kiv's proxy. Any thread. Until the network
// guard builds it, rebuilds only log.
#pragma once

#include <string_view>

namespace kiv::trackers {

void rebuild_pac(std::string_view proxy_host, int proxy_port, bool enabled);

}  // namespace kiv::trackers
