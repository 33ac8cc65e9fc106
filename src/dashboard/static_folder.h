// The UI folder the API serves under /static and reads its pages from (STATIC_DIR): fixed when
// the application is built, then only read. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dashboard/api_route.h"

namespace kiv::dashboard {

// dashboard/static under the resource root; created (with its parents) when missing.
std::filesystem::path default_static_dir();

// Fixes the folder (the application's build does this once); the folder is created when
// missing. Until then static_dir() gives default_static_dir().
void set_static_dir(std::filesystem::path folder);
std::filesystem::path static_dir();

// The file at `relative` (a path under the folder, "/" separated) when it is a regular file
// that stays inside the folder once every symbolic link is resolved; nullopt otherwise, and
// for any ".." or empty segment.
std::optional<std::filesystem::path> static_file(std::string_view relative);

// The file's bytes, or nullopt when it cannot be read whole.
std::optional<std::string> read_static_file(const std::filesystem::path& file);

// GET /static/...: the file with its media type, 404 for anything static_file refuses.
ApiReply serve_static(std::string_view relative);

}  // namespace kiv::dashboard
