/*
 * Lists Downloads and Desktop under $HOME, then the temporary folder, without checking that they
 * exist.
 */
#include "platform/user_folders.h"

#include <cstdlib>

namespace kiv::platform {
namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both give an empty path, so callers need one test.
fs::path variable_path(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? fs::path(value) : fs::path();
}

}  // namespace

std::vector<fs::path> landing_folders() {
    std::vector<fs::path> folders;
    const fs::path home = variable_path("HOME");
    if (!home.empty()) {
        folders.push_back(home / "Downloads");
        folders.push_back(home / "Desktop");
    }
    const fs::path temp = variable_path("TMPDIR");
    folders.push_back(temp.empty() ? fs::path("/tmp") : temp);
    return folders;
}

}  // namespace kiv::platform
