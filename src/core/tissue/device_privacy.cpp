#include "core/tissue/device_privacy.h"

namespace kiv::tissue {

bool live_probe_cached(bool) { return false; }

DeviceStatus get_status() { return {}; }

}  // namespace kiv::tissue
