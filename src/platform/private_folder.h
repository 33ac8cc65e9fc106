// The one step of making private folders that each system takes its own way; the walk through
// the missing parents (make_private_dirs in atomic_file.h) is the same on both. Any thread.
#pragma once

#include <filesystem>

namespace kiv::platform {

// Creates `folder`, whose parent exists, so that only this account can open it (0700 on POSIX,
// an owner-only access list on Windows); true when it was made or was there already.
bool make_private_folder(const std::filesystem::path& folder);

}  // namespace kiv::platform
