// DATA/runtime: the folder of the pid files, the lock files, the proxy backup and the bind
// state. Every writer takes its path from here, so a link planted in its place is never followed
// (own_private_folder in private_folder.h). Any thread.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace kiv::platform {

// The folder, made ready as a real private folder of this account.
Result<std::filesystem::path> runtime_folder();

}  // namespace kiv::platform
