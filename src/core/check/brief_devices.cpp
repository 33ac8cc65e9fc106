/*
 * Reduces the list of sensor uses to two live flags. Sensor and browser are looked for across all
 * rows, not within one: a meeting app on the camera and chrome.exe on the microphone make both
 * live. An empty list gives neither.
 */
#include "core/check/brief_devices.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/text.h"

namespace kiv::check {
namespace {

constexpr std::array<std::string_view, 5> BROWSERS = {"chrome", "edge", "firefox", "brave",
                                                      "opera"};

}  // namespace

BriefDevices devices_in_use(const tissue::DeviceStatus& status) {
    std::string apps;
    bool camera = false;
    bool microphone = false;
    for (const tissue::SensorUseRow& row : status.in_use) {
        // Lowercased because BROWSERS is matched by substring; the space keeps a match from
        // spanning two names.
        apps += to_lower_ascii(row.name) + " ";
        camera = camera || row.label == "camera";
        microphone = microphone || row.label == "microphone";
    }
    const bool browser = std::any_of(BROWSERS.begin(), BROWSERS.end(), [&](std::string_view name) {
        return apps.find(name) != std::string::npos;
    });
    BriefDevices devices;
    devices.camera.live = camera && browser;
    devices.microphone.live = microphone && browser;
    return devices;
}

}  // namespace kiv::check
