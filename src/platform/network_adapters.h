// The names of this PC's network adapters (every interface, up or down), as the system reports
// them at the moment of the call. Any thread; each call asks afresh and keeps nothing.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace kiv::platform {

// Each name once, in the system's order. The failure when the system's list could not be read.
Result<std::vector<std::string>> network_adapter_names();

}  // namespace kiv::platform
