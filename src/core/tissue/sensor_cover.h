// Applying the site-hide list to the browsers: the policy lists in the current user's registry,
// the camera and microphone exceptions of the browsers' default profiles, and Firefox's
// permission lists, rebuilt whole from the list on each pass. A pass whose every write landed
// is remembered by the list's fingerprint, so the same list is not written again; one that
// failed anywhere, or waits for a browser to close, is tried again by the next apply. Any
// thread; an apply blocks its caller for the registry and file writes, and two applies never
// write at once.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/tissue/device_privacy.h"
#include "platform/browser_profiles.h"
#include "platform/registry.h"

namespace kiv::tissue {

// What one apply did.
struct SensorCoverResult {
    bool applied = false;  // the policy lists, or at least one profile, now carry the list
    bool skipped = false;  // nothing ran: the list is the one applied last
    // A profile whose browser is running was left alone: the cover reaches it when the browser
    // has closed and the list is applied again.
    bool needs_browser_restart = false;
    std::optional<bool> browser_open;  // only when a pass ran
    bool live_cut = false;
    std::string message;
    bool soft = true;
    bool enterprise_video_audio = false;  // every policy list was written (or is unchanged)

    Json to_json() const;
};

// Where an apply writes. The member defaults are no targets; `system_cover_targets()` gives
// this PC's.
struct CoverTargets {
    platform::Registry* registry = nullptr;
    std::vector<platform::BrowserProfile> profiles;
    std::function<std::set<std::string>()> running;  // lower-case process names
    std::filesystem::path backup_folder;             // the profiles' first backups
    // The live cut's full sensor read and its wait between "Deny" and the put-back.
    std::function<DeviceStatus()> status;
    std::function<void()> cut_wait;
};

CoverTargets system_cover_targets();

// Applies the stored list to this PC's targets, or to `targets`.
SensorCoverResult apply_soft();
SensorCoverResult apply_soft(const CoverTargets& targets);

// Hands an apply of the stored list to the covers' own thread and returns at once: for callers
// that must not wait on the registry and the browsers' files (a pause opened from a DNS answer,
// a body record's keep step). Asks that come while one waits make one apply.
void apply_soft_later();

// "Camera is turned off for {site}." and the like for a browser's use that a site cover blocks;
// none for any other use.
std::optional<std::string> look_for_use(const SensorUseRow& item);

}  // namespace kiv::tissue
