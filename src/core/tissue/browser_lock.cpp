/*
 * Keeps three lock flags in the state file and carries them into the registry. A change first
 * merges the given flags into the stored ones and saves them; only after a successful save are the
 * policy values and consent entries written, for all three sensors. The registry is not read back
 * into the flags, so the state file decides what counts as locked. The sensor table and the flag
 * arrays are matched by position and must keep the same order.
 */
#include "core/tissue/browser_lock.h"

#include <array>
#include <string_view>
#include <vector>

#include "common/logging.h"
#include "core/persist/app_state.h"
#include "core/tissue/consent_entries.h"

namespace kiv::tissue {
namespace {

constexpr std::array<std::string_view, 2> LOCK_ROOTS = {"Software\\Policies\\Google\\Chrome",
                                                        "Software\\Policies\\Microsoft\\Edge"};
constexpr std::array<std::string_view, 2> LOCK_BROWSERS = {"chrome.exe", "msedge.exe"};
constexpr std::string_view OPEN_AGAIN = "Browser camera, mic, and location are open again.";
constexpr std::string_view NOT_WRITTEN = "Could not write the browser hide on this PC.";

struct Sensor {
    std::string_view word;        // the stored key, and the message's word
    std::string_view policy;      // the DWORD value
    std::uint32_t locked_number;  // its value while locked
    std::string_view capability;  // the consent store's
};

constexpr std::array<Sensor, 3> SENSORS = {{
    {"camera", "VideoCaptureAllowed", 0, "webcam"},
    {"mic", "AudioCaptureAllowed", 0, "microphone"},
    {"location", "DefaultGeolocationSetting", 2, "location"},
}};

// Reads a stored value of any type as a flag: missing or null is false, a number is true unless
// zero, and text or a container is true unless empty, so even the text "0" counts as locked.
bool flag(const Json& stored, std::string_view name) {
    if (!stored.is_object()) return false;
    const auto it = stored.find(std::string(name));
    if (it == stored.end() || it->is_null()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    if (it->is_string()) return !it->get<std::string>().empty();
    return !it->empty();
}

BrowserLocks locks_of(const Json& stored) {
    return {flag(stored, "camera"), flag(stored, "mic"), flag(stored, "location")};
}

// The order must match SENSORS, because set_lock and message_of read both with one index.
std::array<bool, 3> flags_of(const BrowserLocks& locks) {
    return {locks.camera_locked, locks.microphone_locked, locks.location_locked};
}

// The policy value of one sensor on both roots; locked needs one root to take it.
bool write_policy(platform::Registry& registry, const Sensor& sensor, bool locked) {
    bool any = false;
    for (const std::string_view root : LOCK_ROOTS) {
        const std::string key(root);
        // Unlocking removes the value instead of writing an allowing one, which leaves the choice
        // to the browser again. The key test keeps an unlock from touching a root that was never
        // made.
        if (!locked) {
            if (registry.key_exists(key)) registry.delete_value(key, sensor.policy);
            continue;
        }
        Status done = registry.create_key(key);
        if (done.ok())
            done = registry.set_value(key, sensor.policy,
                                      platform::RegValue::of_dword(sensor.locked_number));
        if (!done.ok())
            kiv::log::get("browser_lock")
                ->warn("could not set browser policy {} on {}: {}", sensor.policy, key,
                       done.detail);
        any = any || done.ok();
    }
    // An unlock always counts as done. A lock that Edge took and Chrome did not is true as well,
    // with a warning in the log.
    return !locked || any;
}

// Writes the sensor's consent entries; none at all is nothing to write. Gives whether the
// entries (if any) took it, and whether there were any.
struct ConsentWrite {
    bool ok = true;
    bool any = false;
};

ConsentWrite write_consent(platform::Registry& registry, const Sensor& sensor, bool locked) {
    std::vector<std::string> paths;
    for (const std::string_view browser : LOCK_BROWSERS)
        for (std::string& path : walk_exe_consent_paths(registry, sensor.capability, browser))
            paths.push_back(std::move(path));
    // The defaults say ok without any, so set_lock can tell "nothing to write" from "written".
    if (paths.empty()) return {};
    return {.ok = set_consent_paths(registry, paths, locked), .any = true};
}

std::string message_of(const BrowserLocks& locks, bool written) {
    if (!written) return std::string(NOT_WRITTEN);
    std::string words;
    const std::array<bool, 3> flags = flags_of(locks);
    for (std::size_t i = 0; i < SENSORS.size(); ++i) {
        if (!flags[i]) continue;
        if (!words.empty()) words += ", ";
        words += SENSORS[i].word;
    }
    if (words.empty()) return std::string(OPEN_AGAIN);
    return "Browser updated. Chrome and Edge hide " + words +
           " for every site. Kiv applies it live.";
}

}  // namespace

Json BrowserLocks::to_json() const {
    return {{"camera_locked", camera_locked},
            {"microphone_locked", microphone_locked},
            {"location_locked", location_locked}};
}

BrowserLocks get_locks() { return locks_of(persist::get(persist::state::CHROME_DEVICE_LOCKS)); }

BrowserLockChange set_lock(std::optional<bool> camera, std::optional<bool> microphone,
                           std::optional<bool> location) {
    return set_lock(platform::current_user(), camera, microphone, location);
}

BrowserLockChange set_lock(platform::Registry& registry, std::optional<bool> camera,
                           std::optional<bool> microphone, std::optional<bool> location) {
    BrowserLocks wanted;
    // Merging inside the callback bases the change on the document being updated, not on a copy
    // read earlier. It also fills wanted, which the registry writes below rely on.
    const persist::StateSave saved = persist::update_state([&](const Json& document) {
        const Json* stored = persist::member(document, persist::state::CHROME_DEVICE_LOCKS);
        wanted = locks_of(stored != nullptr ? *stored : Json());
        if (camera) wanted.camera_locked = *camera;
        if (microphone) wanted.microphone_locked = *microphone;
        if (location) wanted.location_locked = *location;
        // These key names must stay the ones locks_of reads; to_json uses different names and does
        // not fit the state file.
        return persist::StateUpdates()
            .set(persist::state::CHROME_DEVICE_LOCKS, Json{{"camera", wanted.camera_locked},
                                                           {"mic", wanted.microphone_locked},
                                                           {"location", wanted.location_locked}})
            .json();
    });
    // Returns before any registry write, so a failed save leaves the browsers as they were; ok
    // keeps its default of false.
    if (!saved.ok) return {.locks = get_locks(), .message = std::string(NOT_WRITTEN)};
    // Each sensor must reach Chrome and Edge one way or the other: its policy value, or its
    // consent entries when the browsers have any.
    bool written = true;
    const std::array<bool, 3> flags = flags_of(wanted);
    for (std::size_t i = 0; i < SENSORS.size(); ++i) {
        const bool policy = write_policy(registry, SENSORS[i], flags[i]);
        const ConsentWrite consent = write_consent(registry, SENSORS[i], flags[i]);
        // A failed consent write fails the change even if the policy landed. If both policy roots
        // refuse the camera but its consent entries take the lock, this is true && (false ||
        // true), so the change holds.
        written = written && consent.ok && (policy || consent.any);
    }
    return {.ok = written, .locks = get_locks(), .message = message_of(wanted, written)};
}

}  // namespace kiv::tissue
