// The tests' stand-in network for the page fetch of a whole running program, read from the
// settings' `testing.page_network` map, a key only a test build reads (testing_settings.h):
// {"resolve": {host: address}, "connect": {"address:port": "127.0.0.1:port"}, "ca_file": path}.
// Names it does not hold do not resolve, and addresses it does not hold are not connected to, so
// such a run never leaves the machine. Pure; any thread.
#pragma once

#include <optional>

#include "common/json.h"
#include "core/net/guarded_fetch.h"

namespace kiv::net {

// None when the settings hold no such map.
std::optional<FetchNetwork> page_network_from_settings(const Json& settings);

}  // namespace kiv::net
