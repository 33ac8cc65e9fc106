#include "core/settings/folders.h"

#include <cstdlib>
#include <system_error>

#include "platform/program_folders.h"

namespace kiv::core {
namespace fs = std::filesystem;

const fs::path& app_root() { return platform::program_folder(); }

const fs::path& resource_root() {
    // The program carries its resources beside itself; no separate unpack folder exists here.
    return app_root();
}

const fs::path& data_dir() { return platform::data_folder(); }

namespace {

// Set by scripts/run, so a run from the source tree reads the tree's own settings.
const char* named_config() {
    const char* named = std::getenv("KIV_CONFIG");
    return named != nullptr && *named != '\0' ? named : nullptr;
}

}  // namespace

bool config_path_named() { return named_config() != nullptr; }

fs::path config_path() {
    static const fs::path path = [] {
        if (const char* named = named_config()) return fs::path(named);
        const fs::path in_resources = resource_root() / "config" / "settings.yaml";
        std::error_code ec;
        if (fs::exists(in_resources, ec)) return in_resources;
        return app_root() / "config" / "settings.yaml";
    }();
    return path;
}

}  // namespace kiv::core
