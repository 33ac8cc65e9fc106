/*
 * Builds the list of hosts from two state-file entries and hands it out as a shared snapshot.
 * this_pc_sites compares the file's path, change time and write count with those stored in Kept.
 * If they match it returns the same list, otherwise read_sites fills a new vector through keep.
 * Callers hold a pointer to a const vector, so a rebuild swaps the pointer and leaves lists
 * already handed out unchanged.
 */
#include "core/sense/brands/this_pc_sites.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>

#include "common/json.h"
#include "common/logging.h"
#include "core/persist/app_state.h"
#include "core/sense/brands/brand_tail.h"
#include "core/sense/brands/site_guard.h"
#include "core/trackers/verdict/safe_tails.h"
#include "platform/atomic_file.h"

namespace kiv::sense {
namespace {

namespace fs = std::filesystem;

struct Kept {
    std::mutex mutex;
    fs::path path;
    std::optional<fs::file_time_type> changed;  // none: the file was missing
    // Kiv's own writes, counted: two of them within one tick of the file system's clock leave
    // the same change time.
    std::uint64_t writes = 0;
    ThisPcSites sites;
};

Kept& kept() {
    static Kept instance;
    return instance;
}

// Drops hosts that read as empty or lie under a trusted tail. The first copy of a host wins, so
// one that is both familiar and trusted for money stays at its familiar position.
void keep(std::vector<clone_names::HostName>& sites, std::string_view raw) {
    clone_names::HostName site = clone_names::read_host(raw);
    if (site.host.empty() || trackers::under_safe_tail(site.host)) return;
    const bool seen = std::any_of(sites.begin(), sites.end(),
                                  [&](const auto& other) { return other.host == site.host; });
    if (!seen) sites.push_back(std::move(site));
}

// Gives false when the state could not be read whole.
bool read_sites(std::vector<clone_names::HostName>& sites) {
    try {
        const Json familiar = persist::get(persist::state::FAMILIAR_HOSTS);
        if (familiar.is_object()) {
            for (const auto& [host, count] : familiar.items()) {
                // A count of 1 is kept and 0 is skipped, as is a count stored as text.
                if (count.is_number() && count.get<double>() >= 1) keep(sites, host);
            }
        }
        const Json trusted = persist::get(persist::state::TRUSTED_MONEY_HOSTS);
        if (trusted.is_array()) {
            for (const Json& entry : trusted) {
                if (entry.is_string()) keep(sites, entry.get<std::string>());
            }
        }
        return true;
    } catch (const std::exception& failure) {
        kiv::log::get("clone")->debug("This PC's sites unreadable: {}", failure.what());
        return false;
    }
}

}  // namespace

ThisPcSites this_pc_sites() {
    Kept& state = kept();
    const fs::path path = persist::state_path();
    // The stamps are taken before the file is read. A write landing in between leaves newer
    // content under an older stamp, which only costs one more rebuild; the reverse order could
    // mark stale content as current.
    const std::uint64_t writes = persist::state_writes();
    const std::optional<fs::file_time_type> changed = modified_time(path);
    std::lock_guard lock(state.mutex);
    // The null test matters before the first successful read, when the default stamps could
    // already match a missing file.
    if (state.sites && state.path == path && state.changed == changed && state.writes == writes)
        return state.sites;

    auto sites = std::make_shared<std::vector<clone_names::HostName>>();
    if (!read_sites(*sites)) return sites;  // not kept: the next call reads again
    state.path = path;
    state.changed = changed;
    state.writes = writes;
    state.sites = std::move(sites);
    return state.sites;
}

}  // namespace kiv::sense
