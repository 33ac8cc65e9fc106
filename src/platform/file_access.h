// Owner-only access to a file or folder of the data folder (on Windows an access list of the
// current account alone). Here: mode 0600 for a file, 0700 for a folder. And the test that a
// file Kiv is told to run or load can be changed by nobody but this account or the
// administrator. Any thread.
//
// Fault names: file_access.restrict_to_owner, file_access.trusted_file.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace kiv::platform {

// Ok and nothing done when the path does not exist. A symbolic link is refused
// (access_denied), never followed, so a planted link cannot redirect the change.
Status restrict_to_owner(const std::filesystem::path& path);

// The file's path with symbolic links resolved, when it is a regular file that it and its
// folder are owned by this user or root and writable by neither group nor others, and so is
// every folder above, up to the root, both of the resolved file and of the name as given (a
// link in an open folder could be pointed anywhere); a folder above may be a shared one that
// lets nobody move another's entries (the sticky bit; on Windows, others may only add entries).
// Else file_not_found (nothing there) or access_denied, with the reason in the detail.
Result<std::filesystem::path> trusted_file(const std::filesystem::path& path);

}  // namespace kiv::platform
