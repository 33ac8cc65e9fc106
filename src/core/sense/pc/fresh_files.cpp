/*
 * Walks the given folders for recently written, installer-shaped files and sorts them into remote
 * tools and other installers. It keeps nothing between calls; the caller's skip and stale sets
 * carry that memory.
 */
#include "core/sense/pc/fresh_files.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>

#include "common/clock.h"
#include "core/sense/pc/remote_tools.h"

namespace kiv::sense {
namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file clock may count from another epoch than Unix time, so the value is converted before it
// is compared with now().
double unix_seconds(fs::file_time_type written) {
    const auto system = std::chrono::file_clock::to_sys(written);
    return std::chrono::duration<double>(system.time_since_epoch()).count();
}

}  // namespace

FreshFiles list_fresh_files(const FreshFileLook& look) {
    FreshFiles found;
    const double now_at = now();
    std::error_code ec;
    for (const fs::path& folder : look.folders) {
        if (!fs::is_directory(folder, ec)) {
            ec.clear();
            continue;
        }
        fs::directory_iterator it(folder, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec) || ec) {
                if (ec) break;
                continue;
            }
            const std::string name = it->path().filename().string();
            const std::string low = lower(name);
            // Names are tested before the write time is read, so a skipped file costs no further
            // query. `skip` and `stale` may be the same set.
            if ((look.skip != nullptr && look.skip->contains(low)) ||
                !installer_shaped(low, look.rush))
                continue;
            const fs::file_time_type written = it->last_write_time(ec);
            if (ec) break;
            // A file exactly max_age old still counts, as does one whose write time lies ahead of
            // the clock.
            if (now_at - unix_seconds(written) > look.max_age) {
                if (look.stale != nullptr) look.stale->insert(low);
                continue;
            }
            auto& list = names_remote_tool(low) ? found.remote_tools : found.installers;
            list.push_back({name, it->path()});
        }
        // `ec` survives the loop, so this catches a failed open, a failed step and a failed file
        // query alike.
        if (ec) return {};
    }
    return found;
}

}  // namespace kiv::sense
