#include "platform/atomic_file.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kiv {
namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return buffer.str();
}

std::optional<double> modified_seconds(const fs::path& path) {
    std::error_code ec;
    const fs::file_time_type at = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    const auto since_epoch = std::chrono::file_clock::to_sys(at).time_since_epoch();
    return std::chrono::duration<double>(since_epoch).count();
}

}  // namespace kiv
