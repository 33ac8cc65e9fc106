// The account-wide sensor lock: the consent store's own switch of the camera, the microphone
// and the location for every app of this account ("Deny" or "Allow" as the capability's Value;
// never the screen). Written only where the registry holds a consent store. The caller's thread.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "platform/registry.h"

namespace kiv::tissue {

struct AccountLockChange {
    bool ok = true;
    Json changed =
        Json::object();  // "camera", "microphone", "location": the write landed; only those given
    std::string message;
};

// Each given flag locks (true) or unlocks (false) its sensor; none leaves it. Drops the cached
// sensor status afterwards.
AccountLockChange set_account_lock(platform::Registry& registry, std::optional<bool> camera,
                                   std::optional<bool> microphone, std::optional<bool> location);

}  // namespace kiv::tissue
