// The sensor records of a system without a consent store, from the programs that hold a camera
// or a microphone device open (platform/capture_devices.h). Only uses going on are seen, so the
// records have no recent rows; screen capture and location have no such source. Pure; any
// thread.
#pragma once

#include <array>
#include <vector>

#include "core/tissue/device_privacy.h"
#include "platform/capture_devices.h"

namespace kiv::tissue {

// The camera, microphone, screen and location records, one in-use row per program and sensor.
std::array<CapabilityRecord, 4> capture_records(
    const std::vector<platform::CaptureHolder>& holders);

}  // namespace kiv::tissue
