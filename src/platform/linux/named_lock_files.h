// Where this backend keeps the lock files that stand for named mutexes. Linux only: Windows has
// the named mutexes themselves.
#pragma once

#include <filesystem>
#include <string_view>

namespace kiv::platform {

// DATA/runtime/locks.
std::filesystem::path lock_folder();

// The lock file that stands for `name`: in lock_folder(), named from a sanitised form of the
// name and a hash of it, so no name reaches outside the folder.
std::filesystem::path lock_file_for(std::string_view name);

}  // namespace kiv::platform
