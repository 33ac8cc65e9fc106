// Whole-file writes that never leave a half-written file behind: the bytes go to a fresh
// temporary sibling, are flushed to disk and then renamed over the target. Any thread; two
// writers of one path each produce a whole file, and the last rename wins.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

enum class FileAccess { owner_only, shared_read };

struct FileWrite {
    bool ok = false;
    std::string error;  // "" when ok; else what failed, e.g. "rename: Permission denied"
};

FileWrite write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                            FileAccess access = FileAccess::owner_only);

// The whole file, or nullopt when it is missing or cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Creates the folder and its missing parents; the folders it creates are owner-only (0700).
bool make_private_dirs(const std::filesystem::path& folder);

}  // namespace kiv
