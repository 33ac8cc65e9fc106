// Whole-file writes that never leave a half-written file behind: the bytes go to a fresh
// temporary sibling, are flushed to disk and then renamed over the target. Any thread; two
// writers of one path each produce a whole file, and the last rename wins.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kiv {

enum class FileAccess { owner_only, shared_read };

// The detail of a failure names the step that failed, e.g. "rename: Permission denied".
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                         FileAccess access = FileAccess::owner_only);

// Writes a new owner-only file whole, as above, but never replaces one: when `path` exists
// already (also when another writer got there first) it fails with file_exists.
Status create_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or nullopt when it is missing or cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// At most `limit` bytes from the start of the file. A symbolic link is refused (access_denied),
// never followed; file_not_found when nothing is there.
Result<std::string> read_file_start(const std::filesystem::path& path, std::size_t limit);

// The file's last change, as finely as the file system keeps it (std::filesystem's own reading
// keeps whole seconds on Windows, too coarse to tell two writes apart); none when it is missing
// or its time cannot be read.
std::optional<std::filesystem::file_time_type> modified_time(const std::filesystem::path& path);

// The same in Unix seconds.
std::optional<double> modified_seconds(const std::filesystem::path& path);

// Creates the folder and its missing parents; the folders it creates are owner-only (0700).
bool make_private_dirs(const std::filesystem::path& folder);

}  // namespace kiv
