/*
 * Turns the settings, a mode and the registry rows into the ordered download jobs of a tracker or
 * threat load. FeedUrls::from_settings settles the addresses first; tracker_jobs and threat_jobs
 * then pair them with a cache file, a parser and a feed key, add the matching registry rows
 * through source_job, and drop jobs without a URL as the last step. Nothing is downloaded here and
 * no changing state is kept, so equal inputs give equal jobs.
 */
#include "core/trackers/lists/feed_table.h"

#include "common/text.h"

namespace kiv::trackers {
namespace {

// Each list's own public download address, on a host the feed gate knows.
struct BuiltinUrl {
    // Also the name looked up in the settings map. It need not equal the job's feed_key:
    // feodo_tracker here becomes the feed key feodo.
    std::string_view key;
    std::string_view url;
};
constexpr BuiltinUrl TRACKER_URLS[] = {
    {"unified_hosts", "https://raw.githubusercontent.com/StevenBlack/hosts/master/hosts"},
    {"easylist", "https://easylist.to/easylist/easylist.txt"},
    {"easyprivacy", "https://easylist.to/easylist/easyprivacy.txt"},
    {"dns_pro", "https://cdn.jsdelivr.net/gh/hagezi/dns-blocklists@latest/adblock/pro.txt"},
    {"dns_pro_mini",
     "https://cdn.jsdelivr.net/gh/hagezi/dns-blocklists@latest/adblock/pro.mini.txt"},
    {"adguard_dns", "https://adguardteam.github.io/AdGuardSDNSFilter/Filters/filter.txt"},
    {"disconnect",
     "https://raw.githubusercontent.com/disconnectme/disconnect-tracking-protection/master/"
     "services.json"},
    {"gambling", "https://cdn.jsdelivr.net/gh/hagezi/dns-blocklists@latest/adblock/gambling.txt"},
    {"windowsspyblocker",
     "https://raw.githubusercontent.com/crazy-max/WindowsSpyBlocker/master/data/hosts/spy.txt"},
};
constexpr BuiltinUrl THREAT_URLS[] = {
    {"urlhaus", "https://urlhaus.abuse.ch/downloads/hostfile/"},
    {"feodo_tracker", "https://feodotracker.abuse.ch/downloads/ipblocklist_recommended.txt"},
    {"dns_tif", "https://cdn.jsdelivr.net/gh/hagezi/dns-blocklists@latest/adblock/tif.mini.txt"},
    {"phishing_army", "https://phishing.army/download/phishing_army_blocklist.txt"},
    {"cert_pl", "https://hole.cert.pl/domains/v2/domains_hosts.txt"},
};

// The settings' URL for `key` (any value that is not text counts as empty), else the built-in.
std::string url_of(const Json* map, std::span<const BuiltinUrl> builtin, std::string_view key) {
    // A key that is present decides, even when its value is unusable: "easylist": "" gives an
    // empty URL, and drop_without_url later removes that job. Only an absent key, or an absent
    // map, reaches the built-in table.
    if (map != nullptr) {
        if (const Json* value = find_member(*map, key))
            return value->is_string() ? std::string(trim_view(value->get<std::string>())) : "";
    }
    for (const BuiltinUrl& row : builtin) {
        if (row.key == key) return std::string(row.url);
    }
    return {};
}

FeedJob job(std::string cache_file, const std::string& url, std::string parser,
            std::string feed_key, bool ads = false) {
    return {.cache_file = std::move(cache_file),
            .url = url,
            .parser = std::move(parser),
            .feed_key = std::move(feed_key),
            .ads = ads};
}

// Wider than the test for extra rows, which take the category "tracker" alone: a deep-mode backup
// may also be an "ad" or "ads" row.
bool tracker_backup(const BlocklistSource& row) {
    return row.category == "tracker" || row.category == "ad" || row.category == "ads";
}

// Trims before the test, so a URL of nothing but white space counts as none.
void drop_without_url(std::vector<FeedJob>& jobs) {
    std::erase_if(jobs, [](const FeedJob& j) { return trim_view(j.url).empty(); });
}

}  // namespace

FeedUrls FeedUrls::from_settings(const Json& settings, std::string_view mode) {
    const Json* lists = find_member(settings, "blocklists");
    // A value of the wrong type is treated as an absent map, so its feeds take their built-in
    // URLs.
    if (lists != nullptr && !lists->is_object()) lists = nullptr;
    const Json* threats = find_member(settings, "threat_feeds");
    if (threats != nullptr && !threats->is_object()) threats = nullptr;
    FeedUrls urls;
    urls.unified_hosts = url_of(lists, TRACKER_URLS, "unified_hosts");
    urls.easylist = url_of(lists, TRACKER_URLS, "easylist");
    urls.easyprivacy = url_of(lists, TRACKER_URLS, "easyprivacy");
    urls.dns_pro = url_of(lists, TRACKER_URLS, "dns_pro");
    urls.dns_pro_mini = url_of(lists, TRACKER_URLS, "dns_pro_mini");
    urls.adguard_dns = url_of(lists, TRACKER_URLS, "adguard_dns");
    urls.disconnect = url_of(lists, TRACKER_URLS, "disconnect");
    urls.gambling = url_of(lists, TRACKER_URLS, "gambling");
    urls.windowsspyblocker = url_of(lists, TRACKER_URLS, "windowsspyblocker");
    urls.urlhaus = url_of(threats, THREAT_URLS, "urlhaus");
    urls.feodo_tracker = url_of(threats, THREAT_URLS, "feodo_tracker");
    urls.dns_tif = url_of(threats, THREAT_URLS, "dns_tif");
    urls.phishing_army = url_of(threats, THREAT_URLS, "phishing_army");
    urls.cert_pl = url_of(threats, THREAT_URLS, "cert_pl");
    const bool mini_named = lists != nullptr && find_member(*lists, "dns_pro_mini") != nullptr;
    // Only the address changes: the job keeps the cache file dns_pro.txt and the feed key dns_pro,
    // so both modes share one cache. Without a dns_pro_mini entry this also replaces a dns_pro URL
    // from the settings; with one, even an empty one, dns_pro stays as it was.
    if (mode == "fast" && !mini_named) urls.dns_pro = urls.dns_pro_mini;
    return urls;
}

FeedJob source_job(const BlocklistSource& row) {
    const bool backup = row.role == "backup";
    // Because source is set, cache_path_of takes the path from the row's name, and cache_file
    // serves as the label in the fetch log. The age of 0.01 hours is 36 seconds, so nearly every
    // load would download; tracker_jobs and threat_jobs put their own age over it.
    return {.cache_file = "source_" + row.name + ".txt",
            .url = row.url,
            .parser = row.parser,
            .feed_key = source_feed_key(row.name),
            .ads = row.deep_ads,
            .source = row.name,
            .max_age_hours = SOURCE_CACHE_HOURS,
            .timeout_seconds = backup ? BACKUP_FETCH_TIMEOUT_SECONDS : FETCH_TIMEOUT_SECONDS};
}

std::vector<FeedJob> tracker_jobs(const FeedUrls& urls, std::string_view mode,
                                  std::span<const BlocklistSource> rows) {
    const bool deep = mode == "deep";
    // The trailing true marks a feed whose hosts go into the ad set as well; here those are
    // easylist and adguard_dns.
    std::vector<FeedJob> jobs = {
        job("dns_pro.txt", urls.dns_pro, "adblock", "dns_pro"),
        job("unified_hosts.txt", urls.unified_hosts, "hosts", "unified_hosts"),
        job("easylist.txt", urls.easylist, "adblock", "easylist", true),
        job("easyprivacy.txt", urls.easyprivacy, "adblock", "easyprivacy"),
        job("adguard_dns.txt", urls.adguard_dns, "adblock", "adguard_dns", true),
        job("disconnect.json", urls.disconnect, "disconnect", "disconnect"),
        job("windowsspyblocker.txt", urls.windowsspyblocker, "hosts", "windowsspyblocker"),
    };
    if (deep) jobs.push_back(job("dns_gambling.txt", urls.gambling, "adblock", "gambling"));
    for (const BlocklistSource& row : rows) {
        // Backup rows are passed over here and looked at only in the deep-mode loop below, so one
        // row never gives two jobs.
        if (row.role == "backup" || row.category != "tracker") continue;
        FeedJob extra = source_job(row);
        extra.max_age_hours = TRACKER_CACHE_HOURS;
        jobs.push_back(std::move(extra));
    }
    if (deep) {
        std::size_t taken = 0;
        for (const BlocklistSource& row : rows) {
            // Counts rows taken, not rows seen, so with five fitting backups the first three in
            // registry order are used. The count comes before drop_without_url, so a fitting row
            // with an empty URL still fills a place.
            if (taken == DEEP_ADS_BACKUP_CAP) break;
            if (row.role != "backup" || !row.deep_ads || !tracker_backup(row)) continue;
            FeedJob backup = source_job(row);
            backup.max_age_hours = TRACKER_CACHE_HOURS;
            backup.ads = true;
            jobs.push_back(std::move(backup));
            ++taken;
        }
    }
    drop_without_url(jobs);
    return jobs;
}

std::vector<FeedJob> threat_jobs(const FeedUrls& urls, std::span<const BlocklistSource> rows,
                                 double cache_hours) {
    std::vector<FeedJob> jobs = {
        job("urlhaus.txt", urls.urlhaus, "hosts", "urlhaus"),
        job("dns_tif.txt", urls.dns_tif, "adblock", "dns_tif"),
        job("phishing_army.txt", urls.phishing_army, "hosts", "phishing_army"),
        job("cert_pl.txt", urls.cert_pl, "hosts", "cert_pl"),
        job("feodo_tracker.txt", urls.feodo_tracker, std::string(IP_LINES_PARSER), "feodo"),
    };
    for (const BlocklistSource& row : rows) {
        if (row.role == "backup" || row.category != "malware") continue;
        jobs.push_back(source_job(row));
    }
    // Replaces both the 24-hour default of the built-in jobs and the 36 seconds from source_job,
    // so the whole threat load ages by one figure.
    for (FeedJob& j : jobs) j.max_age_hours = cache_hours;
    drop_without_url(jobs);
    return jobs;
}

}  // namespace kiv::trackers
