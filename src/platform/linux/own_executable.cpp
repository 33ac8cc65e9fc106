/*
 * Resolves the /proc/self/exe link to the running program's path, with an empty path for failure.
 */
#include "platform/own_executable.h"

#include <system_error>

namespace kiv::platform {

std::filesystem::path own_executable() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return {};
    return exe;
}

}  // namespace kiv::platform
