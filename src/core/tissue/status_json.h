// The sensor status as the device page reads it: the records of device_privacy.h in their
// field order. Pure; any thread.
#pragma once

#include "common/json.h"
#include "core/tissue/device_privacy.h"
#include "core/tissue/watch_preference.h"

namespace kiv::tissue {

// `site`, `knows_location`, `capability` and `label` only where the row carries them.
Json to_json(const SensorUseRow& row);
// `known` only when the capability was read.
Json to_json(const CapabilityRecord& record);
Json to_json(const DeviceStatus& status);
Json to_json(const WatchPreference& preference);

}  // namespace kiv::tissue
