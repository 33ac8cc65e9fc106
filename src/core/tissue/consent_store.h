// Windows' record of which apps use each sensor, read from the current user's consent store
// through the registry: the full read of one capability, and the cheap probe that stops at the
// first use going on. Reads only; any thread; keeps nothing.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "core/tissue/device_privacy.h"
#include "core/tissue/sensor_records.h"
#include "platform/registry.h"

namespace kiv::tissue {

inline constexpr std::string_view CAPABILITY_ROOT =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore";

// The lower-case executable names running now; read only for location.
using RunningPrograms = std::function<std::set<std::string>()>;

// True when the registry holds a consent store at all.
bool consent_store_available(const platform::Registry& registry);

// The record of one capability: its global setting and its rows, each named and worded.
CapabilityRecord read_capability(const platform::Registry& registry, const Capability& capability,
                                 const RunningPrograms& running);

// True at the first entry whose use is going on (for location: also one whose app is running).
bool capability_any_live(const platform::Registry& registry, const Capability& capability,
                         const RunningPrograms& running);

}  // namespace kiv::tissue
