#include "platform/program_folders.h"

#include <cstdlib>
#include <system_error>

namespace kiv::platform {
namespace fs = std::filesystem;

const fs::path& program_folder() {
    static const fs::path root = [] {
        std::error_code ec;
        fs::path exe = fs::canonical("/proc/self/exe", ec);
        if (ec) return fs::current_path(ec);
        return exe.parent_path();
    }();
    return root;
}

const fs::path& data_folder() {
    static const fs::path data = [] {
        const char* env = std::getenv("KIV_DATA");
        if (env != nullptr && *env != '\0') return fs::path(env);
        // The session's own place for a user's data, so a run by hand, scripts/run and a
        // command word all use the same folder whatever the working folder or build.
        const char* xdg = std::getenv("XDG_DATA_HOME");
        if (xdg != nullptr && fs::path(xdg).is_absolute()) return fs::path(xdg) / "kiv";
        const char* home = std::getenv("HOME");
        if (home != nullptr && fs::path(home).is_absolute())
            return fs::path(home) / ".local" / "share" / "kiv";
        return program_folder() / "data";
    }();
    return data;
}

}  // namespace kiv::platform
