// The PC-clear access snapshot, as the body record reads it. Any thread.
// Not built yet: the remote-access signals, brought by the sense subsystem.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kiv::sense {

// Who else can see this PC. The member defaults say nobody: no remote-access tool is live.
struct AccessSnapshot {
    bool remote_live = false;
    std::vector<std::string> remote_tools;  // process names, lower case, sorted, at most 6
    std::string line;                       // the spoken line for remote_live
    std::string honest;                     // what Kiv does and does not watch
    // Fresh remote-tool files, then fresh installers, at most 6; only a scan fills it.
    std::optional<std::vector<std::string>> downloads;
};

// Until the signals are built, the snapshot in which nobody else is on this PC.
AccessSnapshot access_snapshot();

}  // namespace kiv::sense
