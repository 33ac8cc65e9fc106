#include "core/settings/folders.h"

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
