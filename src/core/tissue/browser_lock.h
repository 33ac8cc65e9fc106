// The browser-wide sensor lock: the camera, the microphone or the location hidden from every
// site in Chrome and Edge at once, through one user policy value per browser and the browsers'
// consent entries. The flags live in the state file (chrome_device_locks) and are written to the
// registry only when the person changes them. Any thread; the change goes through the state
// file's one serialised writer, the registry writes run on the caller's thread.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "platform/registry.h"

namespace kiv::tissue {

struct BrowserLocks {
    bool camera_locked = false;
    bool microphone_locked = false;
    bool location_locked = false;

    Json to_json() const;
    bool operator==(const BrowserLocks&) const = default;
};

// What a change did: `ok` only when the lock reached the browsers (a policy value or a consent
// entry of each sensor, as asked), and `message` says which.
struct BrowserLockChange {
    bool ok = false;
    BrowserLocks locks;  // as stored afterwards
    std::string message;
};

// The stored flags; a stored value that is not a map reads as all unlocked.
BrowserLocks get_locks();

// Each given flag replaces its stored one (none leaves it); the three are saved and all of them
// written to the registry.
BrowserLockChange set_lock(std::optional<bool> camera, std::optional<bool> microphone,
                           std::optional<bool> location);
BrowserLockChange set_lock(platform::Registry& registry, std::optional<bool> camera,
                           std::optional<bool> microphone, std::optional<bool> location);

}  // namespace kiv::tissue
