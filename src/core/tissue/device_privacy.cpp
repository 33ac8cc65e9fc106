#include "core/tissue/device_privacy.h"

namespace kiv::tissue {

bool live_probe_cached(bool) { return false; }

DeviceStatus get_status() { return {{"in_use", Json::array()}}; }

}  // namespace kiv::tissue
