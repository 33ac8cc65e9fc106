/*
 * Turns up to three optional flags into writes to the consent store and reports for each one given
 * whether its write landed. The sensors are handled one by one, so a failed write neither stops
 * nor undoes the others, and the result is ok only when none failed. With no flag given, nothing
 * is written and the result is ok with the usual message.
 */
#include "core/tissue/account_lock.h"

#include <array>
#include <string_view>

#include "common/hook.h"
#include "common/logging.h"
#include "core/tissue/consent_store.h"
#include "core/tissue/device_privacy.h"

namespace kiv::tissue {
namespace {

constexpr std::string_view UPDATED =
    "Windows privacy lock updated. Kiv cut live access where it could.";

bool write_access(platform::Registry& registry, std::string_view capability, bool deny) {
    // Tested before create_key, which could otherwise create the capability's key where there is
    // no store.
    if (!consent_store_available(registry)) return false;
    const std::string key = std::string(CAPABILITY_ROOT) + "\\" + std::string(capability);
    Status done = registry.create_key(key);
    if (done.ok())
        done = registry.set_value(key, "Value",
                                  platform::RegValue::of_string(deny ? "Deny" : "Allow"));
    if (!done.ok())
        kiv::log::get("device_privacy")
            ->warn("Could not set {} access: {}", capability, done.detail);
    return done.ok();
}

}  // namespace

AccountLockChange set_account_lock(platform::Registry& registry, std::optional<bool> camera,
                                   std::optional<bool> microphone, std::optional<bool> location) {
    // Pairs the name reported to callers with the capability's name in the store. The array of
    // flags below must keep this order, as one index reads both.
    const std::array<std::pair<std::string_view, std::string_view>, 3> sensors = {
        {{"camera", "webcam"}, {"microphone", "microphone"}, {"location", "location"}}};
    const std::array<std::optional<bool>, 3> asked = {camera, microphone, location};
    AccountLockChange change;
    std::string failed;
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        if (!asked[i]) continue;
        const bool landed = write_access(registry, sensors[i].second, *asked[i]);
        change.changed[std::string(sensors[i].first)] = landed;
        if (landed) continue;
        if (!failed.empty()) failed += ", ";
        failed += sensors[i].first;
    }
    // Runs even when a write failed, since others may have landed and made the cached status
    // stale.
    hook::attempt({"device_privacy", "Dropping the sensor status"}, [] { invalidate_cache(); });
    change.ok = failed.empty();
    change.message = failed.empty() ? std::string(UPDATED)
                                    : "Could not lock " + failed +
                                          " on this Windows account. Try again, or use Hide for "
                                          "a specific site.";
    return change;
}

}  // namespace kiv::tissue
