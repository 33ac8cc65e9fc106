// The permission bits of a file or folder, with the set-id and sticky bits, as the usual octal
// number (0600, 0700, ...), following symbolic links; 0 when there is nothing to look at.
#pragma once

#include <filesystem>
#include <system_error>

namespace kiv::test {

inline unsigned mode_of(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return 0;
    return static_cast<unsigned>(status.permissions() & std::filesystem::perms::mask);
}

}  // namespace kiv::test
