// Fills the list manager's sets from the public feeds: the tracker and threat loads with their
// caches and guards, the backups when every primary feed of a kind failed, the full load, the
// forced refresh, one refresh of a kind for the refresh loops, and a person's added source.
// Blocking: every operation downloads and parses, so callers run it on a worker thread, never
// on the engine loop; the manager publishes each finished set whole, so a DNS answer never
// waits on a load. Any thread; two loads may run at once (the refresh loops and a forced
// refresh), each publishing whole sets.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "core/net/feed_download.h"
#include "core/settings/settings.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/lists/feed_table.h"
#include "core/trackers/lists/last_good.h"
#include "core/trackers/lists/list_fetch.h"
#include "core/trackers/lists/refresh_outcome.h"
#include "core/trackers/lists/source_registry.h"

namespace kiv::trackers {

struct LoaderOptions {
    net::FeedFetchOptions fetch;  // the tests' gate widening and CA; empty in real runs
    std::filesystem::path sources_file;
    std::filesystem::path backup_file;
    std::filesystem::path last_good_file;
};

// The real files, and the gate widening of the settings' `testing.feed_gate` map, a key only
// a test build reads (testing_settings.h): {"hosts": [...], "addresses": [...], "resolve": {host:
// address}, "ca_file": path}. With `resolve`, names it does not hold do not resolve at all.
LoaderOptions loader_options(const Json& settings);

// What a load did: `status` is a failed write of last_good.json or sources.json (the sets
// were still published); `rebuild` the compact set's rebuild; `outcome` which lists came.
struct FullLoad {
    Status status;
    KivsetRebuild rebuild;
    RefreshOutcome outcome;
};

struct RegisterSourceReply {
    bool ok = false;
    std::string name;
    BlocklistStats stats;  // when ok
    std::string error;     // when not ok: the sentence to show
};

class BlocklistLoader {
public:
    // Reads the feed URLs (the document) and refresh periods (the record) from the settings,
    // and the source registry and last-good map from their files.
    BlocklistLoader(std::shared_ptr<BlocklistManager> lists, const core::EngineConfig& config,
                    LoaderOptions options);

    Status load_tracker_lists();
    Status load_threat_feeds();
    // Both loads at once, then the miner list, the privacy shield, the person's lists, the
    // health flag and a saved rebuild of the compact set.
    FullLoad load_all();
    // As load_all, but the person's lists are not read again.
    FullLoad force_refresh();
    // One run of a refresh loop: the load of that kind, the health flag, a saved rebuild.
    FullLoad refresh(ListKind kind);

    // The last loads found no internet: nothing downloaded and every failure said so. A load
    // that downloads anything ends it; one that only read young caches leaves it as it was.
    bool offline() const;

    // Adds a person's list source and merges it at once; the answer does not depend on the
    // merge.
    RegisterSourceReply register_source(std::string_view name, std::string_view url,
                                        std::string_view category = "tracker",
                                        std::string_view parser = "hosts");

    // The manager's statistics with the registry's rows and their status.
    BlocklistStats stats() const;

    double tracker_refresh_hours() const { return tracker_refresh_hours_; }
    double threat_refresh_hours() const { return threat_refresh_hours_; }
    const SourceRegistry& registry() const { return registry_; }

private:
    struct Parsed;
    std::vector<Parsed> fetch_and_parse(const std::vector<FeedJob>& jobs) const;
    Status load_trackers(RefreshOutcome& outcome);
    Status load_threats(RefreshOutcome& outcome);
    // Moves the offline state by a finished load's outcome, logging when it changes.
    void note_outcome(const RefreshOutcome& outcome);
    // The accepted copy's cache, last-good entry and registry count; the first failed
    // metadata write is kept in `meta`.
    void keep_accepted(const FeedJob& job, Parsed& parsed, Status& meta);
    // The backups of a kind into `set` (and `ads`); true when any was merged.
    bool merge_backups(ListKind kind, std::vector<std::string>& set, std::vector<std::string>* ads,
                       Status& meta);
    Status merge_source(const std::string& name);
    FullLoad load_both(bool reread_person_lists);

    std::shared_ptr<BlocklistManager> lists_;
    FeedUrls urls_;
    double tracker_refresh_hours_ = 24;
    double threat_refresh_hours_ = 1;
    net::FeedGateWidening widening_;
    ListFetcher fetcher_;
    SourceRegistry registry_;
    LastGoodMap last_good_;
    mutable std::mutex offline_mu_;
    bool offline_ = false;  // guarded by offline_mu_
};

}  // namespace kiv::trackers
