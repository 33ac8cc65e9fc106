/*
 * Builds the profile paths from environment variables alone and never looks at the disk, so a
 * listed browser need not be installed.
 */
#include "platform/browser_profiles.h"

#include <cstdlib>

namespace kiv::platform {
namespace fs = std::filesystem;

namespace {

fs::path config_folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG base directory rules ask, and HOME is tried instead.
    if (config != nullptr && *config == '/') return fs::path(config);
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return fs::path(home) / ".config";
    return {};
}

}  // namespace

std::vector<BrowserProfile> browser_profiles() {
    const fs::path root = config_folder();
    // Joining onto an empty root would give relative paths, resolved against the working
    // directory.
    if (root.empty()) return {};
    // Chrome's processes are all "chrome", whichever launcher started it; Debian's Chromium
    // runs as "chromium".
    return {
        {"Chrome", root / "google-chrome" / "Default", {"chrome"}},
        {"Edge", root / "microsoft-edge" / "Default", {"msedge"}},
        {"Brave-Browser", root / "BraveSoftware" / "Brave-Browser" / "Default", {"brave"}},
        {"Chromium", root / "chromium" / "Default", {"chromium"}},
    };
}

}  // namespace kiv::platform
