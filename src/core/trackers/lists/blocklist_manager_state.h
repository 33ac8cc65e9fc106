// Inside the list manager: the published snapshot that readers share and the model that
// writers change under the change lock. Only the manager's own sources include this.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/trackers/hostset/host_index.h"
#include "core/trackers/hostset/kivset.h"
#include "core/trackers/lists/blocklist_manager.h"

namespace kiv::trackers {

// Hash of a host to true (added) or false (removed) since the compact set was bound; sorted.
using KivsetEdits = std::vector<std::pair<std::uint64_t, bool>>;

// Whether `edits` holds `hash`, and if so whether it was added (`added` is set only then).
inline bool edit_for(const KivsetEdits& edits, std::uint64_t hash, bool& added) {
    const auto it =
        std::lower_bound(edits.begin(), edits.end(), hash,
                         [](const auto& edit, std::uint64_t h) { return edit.first < h; });
    if (it == edits.end() || it->first != hash) return false;
    added = it->second;
    return true;
}

struct KivsetEdit {
    std::uint64_t seq = 0;
    std::uint64_t hash = 0;
    bool added = false;
    std::string name;
};

// Immutable once published. Every pointer is set; `kivset` is null while no set is bound.
struct BlocklistManager::Snapshot {
    std::shared_ptr<const HostIndex> lists = std::make_shared<const HostIndex>();
    // Every name of the small collections below with their kinds (approved, custom, cloak,
    // attack, and malware or miner for hosts an attack added to those sets): one probe a suffix.
    std::shared_ptr<const HostIndex> small = std::make_shared<const HostIndex>();
    std::shared_ptr<const HostSet> custom = std::make_shared<const HostSet>();
    std::shared_ptr<const HostSet> approved = std::make_shared<const HostSet>();
    std::shared_ptr<const HostSet> attack_malware = std::make_shared<const HostSet>();
    std::shared_ptr<const HostSet> attack_miner = std::make_shared<const HostSet>();
    std::shared_ptr<const HostMap<CloakRow>> cloaks = std::make_shared<const HostMap<CloakRow>>();
    std::shared_ptr<const HostMap<AttackRow>> attacks =
        std::make_shared<const HostMap<AttackRow>>();
    std::shared_ptr<const Kivset> kivset;
    std::shared_ptr<const KivsetEdits> kivset_edits = std::make_shared<const KivsetEdits>();
    bool ads_trackers_enabled = true;
    bool malware_c2_enabled = true;
    bool custom_rules_enabled = true;
};

struct BlocklistManager::Model {
    Json config = Json::object();
    std::set<std::string> custom;
    std::set<std::string> approved;
    std::map<std::string, CloakRow> cloaks;
    std::map<std::string, AttackRow> attacks;
    std::set<std::string> attack_malware;
    std::set<std::string> attack_miner;
    std::shared_ptr<const Kivset> kivset;
    std::map<std::uint64_t, bool> kivset_edits;  // laid over `kivset`
    // `kivset` holds a saved set (read when bound, or saved by a rebuild): names the lists in
    // memory may not hold, so only lists that all loaded may replace it.
    bool kivset_saved = false;
    // Every edit since `kivset` was built or bound, so a build that ran meanwhile keeps them.
    std::vector<KivsetEdit> kivset_journal;
    std::uint64_t edit_seq = 0;
    bool ads_trackers_enabled = true;
    bool malware_c2_enabled = true;
    bool custom_rules_enabled = true;
    std::string mode = "fast";
    bool needs_list_reload = false;
    std::function<void()> tracker_reload;
    // Load health, as the loads leave it.
    bool tracker_ok = false;
    bool malware_ok = false;
    bool load_failed = false;
    // The tracker set was published by a load that had feeds (not only the built-in hosts).
    bool tracker_fed = false;
    int refresh_runs = 0;  // loads running now: the two refresh loops and a forced refresh
    std::int64_t generation = 0;
    double last_blocklist_refresh = 0;
    double last_threat_feed_refresh = 0;
    std::map<std::string, bool, std::less<>> builtin_feed_ok;
};

std::shared_ptr<const HostSet> make_host_set(const std::set<std::string>& names);

}  // namespace kiv::trackers
