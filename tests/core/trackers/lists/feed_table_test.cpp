// Which downloads a tracker or threat load asks for: the modes, the pro list's URL, the
// registry's rows by role and category, and the cap on deep ad backups.
#include "core/trackers/lists/feed_table.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::trackers {
namespace {

std::vector<std::string> files_of(const std::vector<FeedJob>& jobs) {
    std::vector<std::string> files;
    for (const FeedJob& job : jobs) files.push_back(job.cache_file);
    return files;
}

BlocklistSource row(std::string name, std::string category, std::string role,
                    bool deep_ads = false) {
    return {.name = name,
            .url = "https://lists.example/" + name,
            .category = std::move(category),
            .role = std::move(role),
            .deep_ads = deep_ads};
}

const std::vector<BlocklistSource> ROWS = {
    row("mine", "tracker", "extra"),
    row("bad", "malware", "extra"),
    row("adrow", "ad", "extra"),
    row("spare1", "ads", "backup", true),
    row("spare2", "tracker", "backup"),
    row("spare3", "ad", "backup", true),
    row("spare4", "tracker", "backup", true),
    row("spare5", "ads", "backup", true),
};

TEST(FeedTable, TheModesChooseTheTrackerJobs) {
    const Json settings = Json::object();
    const FeedUrls fast = FeedUrls::from_settings(settings, "fast");
    const std::vector<std::string> seven = {
        "dns_pro.txt",     "unified_hosts.txt", "easylist.txt",         "easyprivacy.txt",
        "adguard_dns.txt", "disconnect.json",   "windowsspyblocker.txt"};
    std::vector<std::string> fast_files = seven;
    fast_files.push_back("source_mine.txt");
    EXPECT_EQ(files_of(tracker_jobs(fast, "fast", ROWS)), fast_files);

    // Deep adds the gambling list and the first three deep-ad backups of tracker category.
    std::vector<std::string> deep_files = seven;
    for (const char* f : {"dns_gambling.txt", "source_mine.txt", "source_spare1.txt",
                          "source_spare3.txt", "source_spare4.txt"})
        deep_files.push_back(f);
    const std::vector<FeedJob> deep = tracker_jobs(fast, "deep", ROWS);
    EXPECT_EQ(files_of(deep), deep_files);
    EXPECT_TRUE(std::all_of(deep.end() - 3, deep.end(), [](const FeedJob& j) { return j.ads; }));

    // An "ad" row that is not a backup, and backups outside deep mode, are in no load.
    const std::vector<FeedJob> threats = threat_jobs(fast, ROWS, 6);
    EXPECT_EQ(files_of(threats),
              (std::vector<std::string>{"urlhaus.txt", "dns_tif.txt", "phishing_army.txt",
                                        "cert_pl.txt", "feodo_tracker.txt", "source_bad.txt"}));
    EXPECT_TRUE(std::all_of(threats.begin(), threats.end(),
                            [](const FeedJob& j) { return j.max_age_hours == 6; }));
    EXPECT_EQ(threats[4].parser, IP_LINES_PARSER);
}

TEST(FeedTable, TheProListUrlIsChosenOnceAndEmptyUrlsDropTheirJobs) {
    const auto pro_url = [](const Json& settings, const char* mode) {
        return FeedUrls::from_settings(settings, mode).dns_pro;
    };
    const Json none = Json::object();
    EXPECT_EQ(pro_url(none, "fast"), FeedUrls::from_settings(none, "fast").dns_pro_mini);
    EXPECT_NE(pro_url(none, "deep"), FeedUrls::from_settings(none, "deep").dns_pro_mini);
    // Naming the mini list keeps the pro URL in both modes.
    const Json named = {
        {"blocklists",
         {{"dns_pro", "https://a.example/pro"}, {"dns_pro_mini", "https://a.example/mini"}}}};
    EXPECT_EQ(pro_url(named, "fast"), "https://a.example/pro");

    const Json off = {{"blocklists", {{"easylist", ""}, {"disconnect", nullptr}}},
                      {"threat_feeds", {{"urlhaus", "  "}}}};
    const FeedUrls urls = FeedUrls::from_settings(off, "fast");
    const auto files = files_of(tracker_jobs(urls, "fast", {}));
    EXPECT_EQ(std::count(files.begin(), files.end(), "easylist.txt"), 0);
    EXPECT_EQ(std::count(files.begin(), files.end(), "disconnect.json"), 0);
    EXPECT_EQ(files.size(), 5u);
    EXPECT_EQ(threat_jobs(urls, {}, 1).front().cache_file, "dns_tif.txt");
}

}  // namespace
}  // namespace kiv::trackers
