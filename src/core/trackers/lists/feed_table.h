// The public feeds the list manager fills its sets from: the feed URLs (the settings' or the
// built-in ones), and the download jobs of a tracker or threat load in job order, with the
// registry's extra sources among them. Pure; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/trackers/lists/source_registry.h"

namespace kiv::trackers {

inline constexpr double TRACKER_CACHE_HOURS = 24.0;
inline constexpr double SOURCE_CACHE_HOURS = 0.01;  // registry merges and backups: ~every time
inline constexpr double FETCH_TIMEOUT_SECONDS = 20.0;
inline constexpr double BACKUP_FETCH_TIMEOUT_SECONDS = 12.0;
inline constexpr std::size_t DEEP_ADS_BACKUP_CAP = 3;

// The parser word of the threat feed of IP addresses; registry rows never choose it.
inline constexpr std::string_view IP_LINES_PARSER = "ip_lines";

struct FeedUrls {
    std::string unified_hosts, easylist, easyprivacy, dns_pro, dns_pro_mini, adguard_dns,
        disconnect, gambling, windowsspyblocker;
    std::string urlhaus, feodo_tracker, dns_tif, phishing_army, cert_pl;

    // From the settings' `blocklists` and `threat_feeds` maps, each missing key taking its
    // built-in URL. In fast mode, unless `blocklists` names `dns_pro_mini`, the pro list is
    // fetched from the mini URL; the choice is made here, once.
    static FeedUrls from_settings(const Json& settings, std::string_view mode);
};

struct FeedJob {
    std::string cache_file;  // inside the blocklists folder
    std::string url;
    std::string parser;    // hosts, adblock, disconnect, json, easylist or ip_lines
    std::string feed_key;  // its key among the feed outcomes
    bool ads = false;      // its hosts also go into the ad set
    std::string source;    // the registry row's name; empty for a built-in feed
    double max_age_hours = TRACKER_CACHE_HOURS;
    double timeout_seconds = FETCH_TIMEOUT_SECONDS;
};

// The tracker jobs of `mode`: the built-in feeds (gambling in deep mode only), the registry's
// extra rows of category tracker, and in deep mode the first three backup rows of tracker
// category marked deep_ads. Jobs without a URL are left out.
std::vector<FeedJob> tracker_jobs(const FeedUrls& urls, std::string_view mode,
                                  std::span<const BlocklistSource> rows);

// The threat jobs: the five built-in feeds and the registry's extra rows of category malware,
// each kept `cache_hours`. Jobs without a URL are left out.
std::vector<FeedJob> threat_jobs(const FeedUrls& urls, std::span<const BlocklistSource> rows,
                                 double cache_hours);

// The download job of one registry row, kept 0.01 hours; the backup time-out for backup rows.
FeedJob source_job(const BlocklistSource& row);

}  // namespace kiv::trackers
