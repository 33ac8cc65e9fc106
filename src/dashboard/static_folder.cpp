/*
 * Turns the path after /static into a reply holding a file's bytes. The text is first checked
 * segment by segment, then resolved on disk and compared with the resolved folder, and what passes
 * is read whole and labelled by its ending; a failure in checking, resolving or reading becomes
 * the same 404. The folder is one path for the whole process, kept behind a lock, and the default
 * stands in until one is set.
 */
#include "dashboard/static_folder.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

#include "common/text.h"
#include "core/settings/folders.h"

namespace kiv::dashboard {
namespace {
namespace fs = std::filesystem;

struct MediaType {
    std::string_view ending;
    std::string_view type;
};
constexpr std::array<MediaType, 14> MEDIA_TYPES{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
}};

struct Folder {
    std::mutex lock;
    std::optional<fs::path> path;
};
Folder& folder() {
    static Folder instance;
    return instance;
}

fs::path made_folder(fs::path path) {
    // A failure to create is dropped here; it shows later, when static_dir() cannot be resolved
    // and static_file gives nullopt.
    std::error_code ec;
    fs::create_directories(path, ec);
    return path;
}

std::string_view media_type(const fs::path& file) {
    const std::string name = to_lower_ascii(file.filename().string());
    for (const MediaType& row : MEDIA_TYPES) {
        if (name.ends_with(row.ending)) return row.type;
    }
    return "application/octet-stream";
}

// Checks the text alone, before the disk is touched: "css/app.css" passes as two segments, while
// "/a", "a//b" and "a/" each hold an empty one and are refused. A backslash is refused because
// Windows would read it as a further separator.
bool clean_segments(std::string_view relative) {
    if (relative.empty()) return false;
    std::size_t at = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', at);
        const std::string_view segment = relative.substr(at, slash - at);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (segment.find('\\') != std::string_view::npos ||
            segment.find('\0') != std::string_view::npos)
            return false;
        if (slash == std::string_view::npos) return true;
        at = slash + 1;
    }
}

}  // namespace

fs::path default_static_dir() { return core::resource_root() / "dashboard" / "static"; }

void set_static_dir(fs::path path) {
    // The disk work is done before the lock is taken, so readers of the folder do not wait for it.
    fs::path made = made_folder(std::move(path));
    std::lock_guard guard(folder().lock);
    folder().path = std::move(made);
}

fs::path static_dir() {
    {
        std::lock_guard guard(folder().lock);
        if (folder().path) return *folder().path;
    }
    return default_static_dir();
}

std::optional<fs::path> static_file(std::string_view relative) {
    if (!clean_segments(relative)) return std::nullopt;
    std::error_code ec;
    const fs::path root = fs::canonical(static_dir(), ec);
    if (ec) return std::nullopt;
    const fs::path file = fs::canonical(root / fs::path(std::string(relative)), ec);
    if (ec) return std::nullopt;
    // Inside means the resolved root is a leading run of the resolved file's parts.
    const auto [root_end, file_at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    // Comparing whole parts keeps a sibling out: against /s/static, /s/static2/a.js differs at the
    // last root part, though its text starts the same. A file_at at the end means the path
    // resolved to the folder itself.
    if (root_end != root.end() || file_at == file.end()) return std::nullopt;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

std::optional<std::string> read_static_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

ApiReply serve_static(std::string_view relative) {
    const auto file = static_file(relative);
    std::optional<std::string> bytes = file ? read_static_file(*file) : std::nullopt;
    if (!bytes) return detail_reply(404, "Not Found");
    return {200, std::string(media_type(*file)), std::move(*bytes), {}};
}

}  // namespace kiv::dashboard
