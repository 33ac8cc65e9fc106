// The sensor status as the hold feed reads it: off the caller's thread, with a bounded wait, so
// a slow read of the device side never holds the local API. Any thread.
#pragma once

#include <chrono>
#include <functional>

#include "core/tissue/device_privacy.h"

namespace kiv::moment {

inline constexpr std::chrono::milliseconds SENSOR_READ_WAIT{750};

// Runs `read` on a thread of its own and waits at most `wait` for it. A read that is late, or
// still running from an earlier call (only one runs at a time, so a stuck read never piles up
// threads), gives the status before any read: nothing in use. A read that fails gives the same.
tissue::DeviceStatus read_sensor_status(
    std::chrono::milliseconds wait = SENSOR_READ_WAIT,
    const std::function<tissue::DeviceStatus()>& read = tissue::get_status);

}  // namespace kiv::moment
