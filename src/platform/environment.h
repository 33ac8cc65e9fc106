// The process's environment variables. Call at start-up, before other threads run: the C
// library gives the environment no lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::platform {

// "NAME=value" entries of this process's environment, each one only when it is set: PATH, the
// home folder (HOME; on Windows USERPROFILE) and LANG, and on Windows the few a program needs
// to start at all (SystemRoot, SystemDrive, TEMP, TMP).
std::vector<std::string> minimal_environment();

// Sets `name` to `value` unless it is set already.
void set_environment_default(std::string_view name, std::string_view value);

}  // namespace kiv::platform
