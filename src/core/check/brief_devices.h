// The device side of a site's health as the brief's device cells read it, from the PC's sensor
// status: the camera or the microphone is live when it is in use while a browser is among the
// apps using a sensor. Reads only the status it is given; any thread.
// Not built yet: the site's own asks, needs and weight (the site-health look of its page);
// meanwhile no site asks for a sensor and none feels heavy.
#pragma once

#include "core/check/site_brief.h"
#include "core/tissue/device_privacy.h"

namespace kiv::check {

BriefDevices devices_in_use(const tissue::DeviceStatus& status);

}  // namespace kiv::check
