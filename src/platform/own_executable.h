// The absolute path of this process's executable, as the system started it (on this backend
// /proc/self/exe, symbolic links resolved). Any thread.
#pragma once

#include <filesystem>

namespace kiv::platform {

// Empty when the system cannot say.
std::filesystem::path own_executable();

}  // namespace kiv::platform
