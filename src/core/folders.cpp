/*
 * Works out the program, resource, data and settings paths on first use and keeps them, so a later
 * change of KIV_DATA or of the settings file's place goes unnoticed until restart.
 */
#include "core/folders.h"

#include <cstdlib>
#include <system_error>

namespace kiv::core {
namespace fs = std::filesystem;

const fs::path& app_root() {
    static const fs::path root = [] {
        std::error_code ec;
        fs::path exe = fs::canonical("/proc/self/exe", ec);
        // When the link cannot be read, the working directory of this first call stands in.
        if (ec) return fs::current_path(ec);
        return exe.parent_path();
    }();
    return root;
}

const fs::path& resource_root() {
    // The program carries its resources beside itself; no separate unpack folder exists here.
    return app_root();
}

const fs::path& data_dir() {
    static const fs::path data = [] {
        const char* env = std::getenv("KIV_DATA");
        // An empty KIV_DATA counts as unset. A relative value stays relative to the working
        // directory.
        if (env != nullptr && *env != '\0') return fs::path(env);
        return app_root() / "data";
    }();
    return data;
}

fs::path config_path() {
    static const fs::path path = [] {
        const fs::path in_resources = resource_root() / "config" / "settings.yaml";
        std::error_code ec;
        if (fs::exists(in_resources, ec)) return in_resources;
        return app_root() / "config" / "settings.yaml";
    }();
    return path;
}

}  // namespace kiv::core
