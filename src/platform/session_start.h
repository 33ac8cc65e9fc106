// Starting this program when the person logs on to their session. On Windows: the scheduled
// task "Kiv", else the value "Kiv" under the current user's Run key (logon_start.h). On this
// backend: the XDG autostart entry kiv.desktop ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart). Any thread; apply() blocks while the task tool runs (at most 30 s), so
// keep it off the engine loop. One caller at a time: two applies at once may interleave.
#pragma once

#include <string>
#include <string_view>

namespace kiv::platform {

struct SessionStartResult {
    bool applied = false;  // the system's start at log-on now matches the choice
    std::string error;     // what failed, for the log; "" when nothing did
};

class SessionStart {
public:
    virtual ~SessionStart() = default;
    // Makes the system run `launch_command` (a program path in double quotes, perhaps followed
    // by arguments) at log-on when `on`, and no longer when not.
    virtual SessionStartResult apply(bool on, std::string_view launch_command) = 0;
};

// This system's way; it lives as long as the process.
SessionStart& session_start();

}  // namespace kiv::platform
