// Where the sensor status comes from, chosen by what the PC offers rather than by its name: the
// consent store when the registry holds one, else the programs holding capture devices open,
// else nothing (four unread records). Reads only; any thread; keeps nothing.
#pragma once

#include <functional>
#include <vector>

#include "core/tissue/consent_store.h"
#include "core/tissue/device_privacy.h"
#include "platform/capture_devices.h"
#include "platform/registry.h"

namespace kiv::tissue {

struct StatusSources {
    const platform::Registry* registry = nullptr;  // none: no consent store
    bool capture_supported = false;
    std::function<std::vector<platform::CaptureHolder>()> capture_holders;
    RunningPrograms running;  // for location's running apps
};

// The current user's registry, this system's capture devices and its running programs.
StatusSources system_sources();

// The full read.
DeviceStatus read_status(const StatusSources& sources);

// The cheap probe: true at the first use going on.
bool probe_live(const StatusSources& sources);

}  // namespace kiv::tissue
