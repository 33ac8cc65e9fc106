/*
 * Converts the backend's file times to Unix seconds, and builds a folder chain from the topmost
 * missing parent down through the backend's make_private_folder.
 */
#include "platform/atomic_file.h"

#include <chrono>
#include <system_error>

#include "platform/private_folder.h"

namespace kiv {
namespace fs = std::filesystem;

std::optional<double> modified_seconds(const fs::path& path) {
    const std::optional<fs::file_time_type> at = modified_time(path);
    if (!at) return std::nullopt;
    const auto since_epoch = std::chrono::file_clock::to_sys(*at).time_since_epoch();
    return std::chrono::duration<double>(since_epoch).count();
}

bool make_private_dirs(const fs::path& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    if (!folder.parent_path().empty() && folder.parent_path() != folder) {
        if (!make_private_dirs(folder.parent_path())) return false;
    }
    // The second look is needed because make_private_folder may also answer true when the name is
    // already taken, even by a plain file.
    return platform::make_private_folder(folder) && fs::is_directory(folder, ec);
}

}  // namespace kiv
