// A launch command (the text a log-on start runs) split into its program and its arguments,
// honouring double quotes: the program is the text inside the leading pair of quotes, or the
// first word when the command does not start with one; the arguments are the rest, trimmed,
// with one pair of surrounding quotes removed. System-free, so the log-on task and the
// autostart entry split alike on every system. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv::platform {

struct LaunchParts {
    std::string program;
    std::string arguments;  // "" when there are none
};

LaunchParts split_launch_command(std::string_view command);

// `program` in double quotes: the launch command of a program started without arguments.
std::string quoted_launch_command(std::string_view program);

}  // namespace kiv::platform
