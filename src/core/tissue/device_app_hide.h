// Per-app sensor covers: the person's list of desktop and store apps whose camera, microphone or
// location Kiv hides through their consent entries, with how far Kiv reaches into each app's
// connections (its reach word, read by the connection scan). Any thread: every read-change-save
// of the list goes through the state file's one serialised writer; applies write the registry
// on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/tissue/device_privacy.h"
#include "platform/registry.h"

namespace kiv::tissue {

// The reach word of an app's cover. `none` is no cover, or a word Kiv does not know.
enum class AppReach { none, both, scams, trackers, allow };

struct AppHide {
    std::string app_id;  // a "#"-joined program path, a store app's name or a file name
    std::string exe;     // the lower-case program file name
    std::string name;
    bool camera = false;
    bool mic = false;
    bool location = false;
    std::string reach;  // both, scams, trackers, allow or empty
    std::int64_t added_at = 0;
    std::string path;  // the full path when known

    Json to_json() const;
    bool operator==(const AppHide&) const = default;
};

Json to_json(const std::vector<AppHide>& hides);

// What an apply did.
struct AppCoverResult {
    bool applied = false;
    std::string message;
    int count = 0;  // rows hiding at least one sensor

    Json to_json() const;
};

// What adding or removing an app did; `hides` is the list as stored afterwards either way.
struct AppHideChange {
    bool ok = false;
    std::string error;
    std::optional<AppHide> hide;
    std::vector<AppHide> hides;
    std::optional<AppCoverResult> cover;  // none: queued
    Json to_json() const;
};

// The lower-case program file name of a path, a consent entry name or a file name.
std::string normalize_exe(std::string_view text);

std::vector<AppHide> list_app_hides();
std::optional<AppHide> hide_for_app(std::string_view app_id, std::string_view exe);

// The reach of the first cover whose program is this process's executable.
AppReach reach_for_process(std::string_view process_name);

struct AppHideAsk {
    std::string app_id;
    std::string exe;
    std::string name;
    bool camera = false;
    bool mic = false;
    bool location = false;
    std::string reach;
    std::string path;
    bool apply_now = true;
};

// Errors "Unknown app" and "Pick scams, trackers, don't block, or a sensor".
AppHideChange add_app_hide(const AppHideAsk& ask);
AppHideChange add_app_hide(platform::Registry& registry, const AppHideAsk& ask);
// Drops every matching row and writes "Allow" on every sensor each dropped row hid; error "App
// not on your hide list".
AppHideChange remove_app_hide(std::string_view app_id, std::string_view exe);
AppHideChange remove_app_hide(platform::Registry& registry, std::string_view app_id,
                              std::string_view exe);

// Writes "Deny" on the entries of the sensors each stored row hides and "Allow" on its others.
AppCoverResult apply_app_hides(platform::Registry& registry);

// "Camera is turned off for {app}." and the like for an app's use that its cover blocks; none
// where there is no consent store for a cover to take hold in.
std::optional<std::string> look_for_app_use(const SensorUseRow& item);

}  // namespace kiv::tissue
