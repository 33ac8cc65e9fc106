// This backend's start at log-on: the XDG autostart entry, written whole and owner-only when
// the choice is on and removed when it is off.
#include "platform/session_start.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/autostart_entry.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;

// The XDG rule: a relative $XDG_CONFIG_HOME counts as unset.
std::optional<fs::path> autostart_folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && fs::path(config).is_absolute()) return fs::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    if (home != nullptr && fs::path(home).is_absolute())
        return fs::path(home) / ".config" / "autostart";
    return std::nullopt;
}

class AutostartEntry : public SessionStart {
public:
    SessionStartResult apply(bool on, std::string_view launch_command) override {
        const std::optional<fs::path> folder = autostart_folder();
        if (!folder) return {false, "neither XDG_CONFIG_HOME nor HOME names a folder"};
        const fs::path entry = *folder / AUTOSTART_FILE_NAME;
        if (!on) {
            std::error_code ec;
            fs::remove(entry, ec);
            if (ec) return {false, "remove " + entry.string() + ": " + ec.message()};
            return {true, {}};
        }
        if (!make_private_dirs(*folder)) return {false, "cannot make " + folder->string()};
        const Status written = write_file_atomic(entry, autostart_entry(launch_command));
        return {written.ok(), written.ok() ? std::string() : written.text()};
    }
};

}  // namespace

SessionStart& session_start() {
    static AutostartEntry way;
    return way;
}

}  // namespace kiv::platform
