// The data folder's owner-only access: the folder itself and the files of history and secrets
// in it. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace kiv::persist {

// Owner-only access for one file (0600) or folder (0700); nothing when the path is missing.
void owner_only(const std::filesystem::path& path);

// Prepares the data folder (or `root`): creates it owner-only and restricts the files of history
// and secrets inside it. A folder that cannot be made or written in is named in one ERROR line
// per process, which says what will not work.
void harden_data_dir(const std::optional<std::filesystem::path>& root = std::nullopt);

}  // namespace kiv::persist
