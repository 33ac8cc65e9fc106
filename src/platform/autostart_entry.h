// The XDG autostart entry that starts Kiv when the person logs on to a desktop session: a
// Desktop Entry of type Application whose Exec line runs the launch command, its program and
// its arguments each quoted as the Exec key asks (the reserved characters escaped inside the
// quotes, then the backslashes again for the string value, and "%" doubled). System-free, so
// the quoting is checked on every system. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv::platform {

inline constexpr std::string_view AUTOSTART_FILE_NAME = "kiv.desktop";

// The whole file: "[Desktop Entry]" and its keys, one a line, with a final newline. The launch
// command is split as split_launch_command does.
std::string autostart_entry(std::string_view launch_command);

// One argument as the Exec line carries it, in double quotes.
std::string exec_argument(std::string_view argument);

}  // namespace kiv::platform
