// Owner-only access to a file or folder of the data folder (on Windows an access list of the
// current account alone). Here: mode 0600 for a file, 0700 for a folder. Any thread.
//
// Fault name: file_access.restrict_to_owner.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace kiv::platform {

// Ok and nothing done when the path does not exist. A symbolic link is refused
// (access_denied), never followed, so a planted link cannot redirect the change.
Status restrict_to_owner(const std::filesystem::path& path);

}  // namespace kiv::platform
