// The list manager's health: the statistics the API serves, each source's status and the
// lists' overall health.
#include "common/hook.h"
#include "core/persist/app_state.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/lists/blocklist_manager_state.h"

namespace kiv::trackers {
namespace {

constexpr const char* LOGGER = "blocklist";

}  // namespace

// The keys are what API clients read, so renaming one changes the API. get_stats does not fill
// `sources`, the easylist flags and several others; they go out with their initial values unless
// the caller sets them.
Json BlocklistStats::to_json() const {
    return Json{
        {"tracker_domains", tracker_domains},
        {"ad_domains", ad_domains},
        {"malware_domains", malware_domains},
        {"miner_domains", miner_domains},
        {"custom_rules", custom_rules},
        {"approved_sites", approved_sites},
        {"total_domains", total_domains},
        {"ads_trackers_enabled", ads_trackers_enabled},
        {"malware_c2_enabled", malware_c2_enabled},
        {"custom_rules_enabled", custom_rules_enabled},
        {"last_blocklist_refresh", last_blocklist_refresh},
        {"last_threat_feed_refresh", last_threat_feed_refresh},
        {"generation", generation},
        {"refreshing", refreshing},
        {"tracker_ok", tracker_ok},
        {"malware_ok", malware_ok},
        {"lists_healthy", lists_healthy},
        {"load_failed", load_failed},
        {"sources", sources},
        {"outbound_threat_blocking", outbound_threat_blocking},
        {"desktop_alerts_for", desktop_alerts_for},
        {"blocklist_mode", blocklist_mode},
        {"easylist_loaded", easylist_loaded},
        {"easyprivacy_loaded", easyprivacy_loaded},
        {"block_ads", block_ads},
        {"disconnect_loaded", disconnect_loaded},
        {"backup_sources", backup_sources},
        {"hide_sensors_on_check", hide_sensors_on_check},
    };
}

// Counts and switches come from one published snapshot, the load state from the model under the
// lock. A publish between the two steps can make them describe slightly different moments.
BlocklistStats BlocklistManager::get_stats() const {
    const std::shared_ptr<const Snapshot> snap = snapshot();
    BlocklistStats stats;
    stats.tracker_domains = snap->lists->count(KIND_TRACKER);
    stats.ad_domains = snap->lists->count(KIND_AD);
    stats.malware_domains = snap->lists->count(KIND_MALWARE);
    stats.miner_domains = snap->lists->count(KIND_MINER);
    stats.custom_rules = snap->custom->size();
    stats.approved_sites = snap->approved->size();
    // A plain sum: 100 trackers, 10 malware, 2 miners and 3 custom rules give 115. Ad hosts and
    // approved sites are reported separately and not added.
    stats.total_domains =
        stats.tracker_domains + stats.malware_domains + stats.miner_domains + stats.custom_rules;
    stats.ads_trackers_enabled = snap->ads_trackers_enabled;
    stats.malware_c2_enabled = snap->malware_c2_enabled;
    stats.custom_rules_enabled = snap->custom_rules_enabled;
    {
        // The scope ends before the saved setting is read, so writers are not held up by that
        // read.
        std::lock_guard lock(change_mu_);
        const Model& model = *model_;
        stats.last_blocklist_refresh = model.last_blocklist_refresh;
        stats.last_threat_feed_refresh = model.last_threat_feed_refresh;
        stats.generation = model.generation;
        stats.refreshing = model.refresh_runs > 0;
        stats.tracker_ok = model.tracker_ok;
        stats.malware_ok = model.malware_ok;
        stats.load_failed = model.load_failed;
        // The test is written out because lists_healthy() would lock change_mu_ again while it is
        // held here. Keep both in step.
        stats.lists_healthy = model.tracker_ok && model.malware_ok && !model.load_failed;
        stats.blocklist_mode = model.mode;
        const auto disconnect = model.builtin_feed_ok.find("disconnect");
        // A feed that has not reported yet counts as not loaded.
        stats.disconnect_loaded = disconnect != model.builtin_feed_ok.end() && disconnect->second;
    }
    // Hiding on a Check is on unless the state says otherwise.
    stats.hide_sensors_on_check = hook::attempt(
        {LOGGER, "Reading hide_sensors_on_check"},
        [] {
            // An absent or non-boolean value counts as true, matching the fallback passed as the
            // last argument.
            const Json hide = persist::get(persist::state::HIDE_SENSORS_ON_CHECK);
            return hide.is_boolean() ? hide.get<bool>() : true;
        },
        true);
    return stats;
}

// The order of the tests decides. With count 50 and a nonzero last_ok, a feed whose latest load
// failed is still "active"; with last_ok 0 it is "stale". With count 0, a failed feed is "stale",
// while one that loaded well or never reported is "failed". With count 50 and no report at all,
// the result is "active".
std::string BlocklistManager::source_status(std::string_view feed_key, std::int64_t count,
                                            double last_ok) const {
    std::lock_guard lock(change_mu_);
    const auto feed = model_->builtin_feed_ok.find(feed_key);
    const bool known = feed != model_->builtin_feed_ok.end();
    if (count > 0 && (last_ok != 0 || (known && feed->second))) return "active";
    if (known && !feed->second) return "stale";
    if (count > 0) return "active";
    return "failed";
}

// Both sets must have loaded, and load_failed overrides them.
bool BlocklistManager::lists_healthy() const {
    std::lock_guard lock(change_mu_);
    return model_->tracker_ok && model_->malware_ok && !model_->load_failed;
}

// Keeps only the latest result for a key. The first call creates the entry, which is what
// source_status tells apart as a known feed.
void BlocklistManager::note_feed(std::string_view feed_key, bool ok) {
    std::lock_guard lock(change_mu_);
    model_->builtin_feed_ok[std::string(feed_key)] = ok;
}

}  // namespace kiv::trackers
