#include "core/persist/data_folder.h"

#include <mutex>
#include <system_error>

#include "common/logging.h"
#include "core/persist/app_state.h"
#include "platform/atomic_file.h"
#include "platform/file_access.h"

namespace kiv::persist {
namespace fs = std::filesystem;

void owner_only(const fs::path& path) {
    const Status restricted = platform::restrict_to_owner(path);
    if (!restricted.ok())
        log::get("app_state")->debug("owner-only ACL skipped: {}", restricted.text());
}

namespace {

// Why nothing can be kept in `folder`, or "" when a file can be written there.
std::string unusable_because(const fs::path& folder) {
    std::error_code ec;
    if (!make_private_dirs(folder)) {
        return fs::exists(folder, ec) && !fs::is_directory(folder, ec) ? "it is not a folder"
                                                                       : "it cannot be created";
    }
    const fs::path probe = folder / ".kiv_write_check";
    const Status written = write_file_atomic(probe, "");
    fs::remove(probe, ec);
    return written.ok() ? std::string() : "nothing can be written in it: " + written.detail;
}

}  // namespace

void harden_data_dir(const std::optional<fs::path>& root) {
    const fs::path folder = root ? *root : state_path().parent_path();
    if (const std::string why = unusable_because(folder); !why.empty()) {
        static std::once_flag said;
        std::call_once(said, [&] {
            log::get("app_state")
                ->error(
                    "The data folder {} cannot be used ({}): the signed event log is off, "
                    "and the settings, rules and approved sites changed in Kiv are not kept",
                    folder.string(), why);
        });
        return;
    }
    owner_only(folder);
    for (const char* name : {"app_state.json", "app_state.json.bad", "events.db", "events.db-wal",
                             "events.db-shm", "log_head.json", ".kiv_fb.bin", ".kiv_witness.json",
                             "browser_sessions.json", "blocklists", "runtime"}) {
        owner_only(folder / name);
    }
}

}  // namespace kiv::persist
