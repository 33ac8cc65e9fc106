// The person's choice to have Kiv start when they log on ("start with Windows"): stored in the
// state's `hold_start_with_windows` first, then applied to the system through the platform's
// start at log-on (platform/session_start.h). Any thread but the engine loop: applying blocks
// while the system's tool runs (up to 30 s). Calls take turns, so the choice stored last is
// the one applied last.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "platform/session_start.h"

namespace kiv::moment {

inline constexpr std::string_view START_ADDED = "Kiv will start with Windows.";
inline constexpr std::string_view START_REMOVED = "Removed Kiv from Windows startup.";
inline constexpr std::string_view START_NOT_APPLIED =
    "Preference saved (startup shortcut could not be updated).";
inline constexpr std::string_view START_APPLY_FAILED =
    "Preference saved locally; startup shortcut update failed.";
inline constexpr std::string_view START_NOT_SAVED =
    "Preference not saved; startup shortcut left as it was.";

struct StartWithWindowsAnswer {
    bool ok = false;  // the choice was saved
    bool start_with_windows = false;
    bool applied = false;  // the system's start at log-on now matches the choice
    std::string message;

    Json to_json() const;
};

// The running executable's absolute path in double quotes; "" when the system cannot say.
std::string launch_command();

// Stores `on`, then applies it with `way` and `command`. An empty command, or a `way` that
// throws, gives START_APPLY_FAILED; a choice that could not be saved is not applied.
StartWithWindowsAnswer apply_start_with_windows(bool on, platform::SessionStart& way,
                                                std::string_view command);

}  // namespace kiv::moment
