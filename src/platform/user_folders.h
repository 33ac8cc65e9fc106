// The person's own folders where a downloaded file lands: Downloads, Desktop and the temporary
// folder. Any thread; the environment is read at each call.
#pragma once

#include <filesystem>
#include <vector>

namespace kiv::platform {

// In that order; a folder the system cannot name is left out. The folders need not exist.
std::vector<std::filesystem::path> landing_folders();

}  // namespace kiv::platform
