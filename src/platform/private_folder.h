// The one step of making private folders that each system takes its own way; the walk through
// the missing parents (make_private_dirs in atomic_file.h) is the same on both. Any thread.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace kiv::platform {

// Creates `folder`, whose parent exists, so that only this account can open it (0700 on POSIX,
// an owner-only access list on Windows); true when it was made or was there already.
bool make_private_folder(const std::filesystem::path& folder);

// Makes sure `folder`, whose parent exists, is a real private folder of this account. A symbolic
// link (or junction) in its place was planted, not made by Kiv: it is removed, never followed,
// so what it points at stays untouched, and a private folder is made instead. Anything else in
// its place, or a folder of another account, is refused (access_denied); a folder of ours that
// others may open is made private again.
Status own_private_folder(const std::filesystem::path& folder);

}  // namespace kiv::platform
