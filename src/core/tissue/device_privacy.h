// The device side's sensor status, as the sense loop and the body record read it. Any thread.
// Until the tissue subsystem builds it, no sensor is ever in use.
#pragma once

#include "common/json.h"

namespace kiv::tissue {

// A DeviceStatus: camera, microphone, location and screen with their `in_use` rows, and the
// joined `in_use` list.
using DeviceStatus = Json;

// True when any sensor is in use, from a probe cached for a short life.
bool live_probe_cached(bool rush);

DeviceStatus get_status();

}  // namespace kiv::tissue
