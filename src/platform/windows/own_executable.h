// The full path of this process's executable, as the system started it. Any thread.
#pragma once

#include <filesystem>

namespace kiv::platform::windows_backend {

// Empty when the system cannot say.
std::filesystem::path own_executable();

}  // namespace kiv::platform::windows_backend
