// The one command-line string a Windows program is started with, built from an argument vector
// and quoted so that the child's C runtime (the CommandLineToArgvW rules) splits it back into
// the same vector. System-free, so the rules are checked on every system; the Windows backend
// and the Windows test support start their children with it. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kiv::platform {

// UTF-8 in, UTF-8 out. nullopt when the vector cannot be carried: it is empty, the program name
// is empty or holds a double quote (which the first word cannot escape), or an argument holds a
// NUL character.
std::optional<std::string> windows_command_line(const std::vector<std::string>& argv);

}  // namespace kiv::platform
