// The list loader against a loopback HTTPS feed server: the four sets filled from feeds in
// every format, the caches and their age, the guards against collapsed copies, the backups,
// the gate's refusals, a person's added source and the refresh loops under the fake clock.
#include "core/trackers/lists/blocklist_loader.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/list_refresh.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"
#include "support/fake_waits.h"
#include "support/feed_server.h"
#include "support/log_capture.h"
#include "support/offline_feeds.h"
#include "support/port_holder.h"
#include "support/test_data.h"
#include "support/test_tls.h"

namespace kiv::trackers {
namespace {

namespace fs = std::filesystem;

// Settings keys of the tracker feeds. Each key doubles as the feed's path on the test server, so
// "easylist" is served at /easylist.
constexpr const char* TRACKER_KEYS[] = {"unified_hosts", "easylist",     "easyprivacy",
                                        "dns_pro",       "dns_pro_mini", "adguard_dns",
                                        "disconnect",    "gambling",     "windowsspyblocker"};
constexpr const char* THREAT_KEYS[] = {"urlhaus", "feodo_tracker", "dns_tif", "phishing_army",
                                       "cert_pl"};

// Gives h0.domain, h1.domain and so on in number order, which is not text order: h10 sorts before
// h2. A test that needs the sorted order has to sort the result itself.
std::vector<std::string> names(int count, const std::string& domain) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("h" + std::to_string(i) + "." + domain);
    return out;
}

// The comment and the localhost line are noise a parser has to drop: a text made from 30 names
// must count as 30 hosts.
std::string hosts_text(const std::vector<std::string>& hosts) {
    std::string text = "# a hosts file\n127.0.0.1 localhost\n";
    for (const std::string& host : hosts) text += "0.0.0.0 " + host + "\n";
    return text;
}

std::string adblock_text(const std::vector<std::string>& hosts) {
    std::string text = "! an adblock list\n";
    for (const std::string& host : hosts) text += "||" + host + "^\n";
    return text;
}

// Nests the hosts as the Disconnect format does: a category, then a company, then the company's
// page, which maps to the array of tracker hosts.
std::string disconnect_text(const std::vector<std::string>& hosts) {
    Json list = Json::array();
    for (const std::string& host : hosts) list.push_back(host);
    return Json{{"categories", {{"Analytics", {{{"Co", {{"https://co.example/", list}}}}}}}}}
        .dump();
}

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
int occurrences(const std::string& text, const std::string& piece) {
    int n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

double real_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Gives each test its own HTTPS feed server, settings that point every feed at it, and a clock the
// test can move. A test usually serves its feeds, changes settings_ if needed, calls start() and
// then loads. The settings and options are read when start() runs, so later edits to settings_ are
// not meant for a loader already built.
class BlocklistLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        // The order matters: the server needs the certificate, and the feed URLs can be formed
        // only once the server exists.
        tls_ = test::make_test_tls(test::scratch_dir() / "tls");
        server_ = std::make_unique<test::FeedServer>(tls_);
        Json lists = Json::object();
        for (const char* key : TRACKER_KEYS) lists[key] = server_->url("/" + std::string(key));
        Json threats = Json::object();
        for (const char* key : THREAT_KEYS) threats[key] = server_->url("/" + std::string(key));
        // The gate settings come from the server as well, because the gate would otherwise refuse
        // a feed on a loopback address, as TheGateAndTheCapRefuseDownloads shows.
        settings_ = {{"blocklists", lists},
                     {"threat_feeds", threats},
                     {"testing", {{"feed_gate", server_->gate_settings(tls_)}}}};
        backup_file_ = test::scratch_dir() / "backup_sources.json";
    }

    // Built anew on each call from the current settings_, with the backup list read from the
    // test's scratch folder. A test can change the returned copy, for example its body cap, before
    // passing it to start().
    LoaderOptions options() const {
        LoaderOptions o = loader_options(settings_);
        o.backup_file = backup_file_;
        return o;
    }

    // Loader and manager are kept together so that a test can trigger loads on one and ask the
    // other what is blocked.
    struct Loaded {
        std::shared_ptr<BlocklistManager> lists;
        std::unique_ptr<BlocklistLoader> loader;
    };
    // A manager and loader as a fresh start builds them.
    Loaded start(LoaderOptions o) const {
        // Nothing in memory carries over from an earlier start(), but the caches on disk do, so a
        // second call in one test acts as a restart.
        auto lists = std::make_shared<BlocklistManager>(settings_);
        auto loader = std::make_unique<BlocklistLoader>(lists, settings_, std::move(o));
        return {std::move(lists), std::move(loader)};
    }
    Loaded start() const { return start(options()); }

    // Feeds of every format: 30 hosts, 25 adblock ads, 22 Disconnect trackers, 10 malware
    // hosts and 6 IP addresses.
    void serve_every_format() {
        server_->serve("/unified_hosts", hosts_text(names(30, "unified.example")));
        server_->serve("/easylist", adblock_text(names(25, "ads.example")));
        server_->serve("/disconnect", disconnect_text(names(22, "disconnect.example")));
        server_->serve("/urlhaus", hosts_text(names(10, "malware.example")));
        server_->serve(
            "/feodo_tracker",
            "# ips\n192.0.2.1\n192.0.2.2\n192.0.2.3\n192.0.2.4\n192.0.2.5\n2001:db8::1\n");
    }

    // Every feed of the table in its own format, so no list fails.
    void serve_all_trackers() {
        for (const char* key : TRACKER_KEYS) {
            std::string domain = std::string(key) + ".example";
            std::replace(domain.begin(), domain.end(), '_', '-');  // a valid host name
            const std::string path = "/" + std::string(key);
            // The format has to match the one the loader expects for that key: two feeds are hosts
            // files, one is Disconnect JSON and the others are adblock lists.
            if (path == "/unified_hosts" || path == "/windowsspyblocker") {
                server_->serve(path, hosts_text(names(30, domain)));
            } else if (path == "/disconnect") {
                server_->serve(path, disconnect_text(names(30, domain)));
            } else {
                server_->serve(path, adblock_text(names(30, domain)));
            }
        }
    }
    void serve_all_threats() {
        server_->serve("/urlhaus", hosts_text(names(10, "malware.example")));
        server_->serve("/phishing_army", hosts_text(names(10, "phish.example")));
        server_->serve("/cert_pl", hosts_text(names(10, "cert.example")));
        server_->serve("/dns_tif", adblock_text(names(10, "tif.example")));
        server_->serve("/feodo_tracker", "192.0.2.1\n192.0.2.2\n192.0.2.3\n192.0.2.4\n192.0.2.5\n");
    }
    // Puts a 404 in place of whatever was served before, so a test can switch the feeds from
    // working to failing while a loader is running.
    void fail_all_threats() {
        for (const char* key : THREAT_KEYS) server_->serve("/" + std::string(key), {404, ""});
    }

    // Writes the backup sources that can stand in for failed feeds. Tests that want failures to
    // stay visible pass an empty array. The assertion returns from this helper alone, so after a
    // failed write the test is marked failed but runs on.
    void write_backups(const Json& rows) const {
        ASSERT_TRUE(write_file_atomic(backup_file_, rows.dump()).ok());
    }

    // Starting at the real time keeps the fake clock level with the times the file system stamps
    // on files written during a test.
    test::FakeClock clock_{real_now()};
    // Declared before server_, so it is destroyed after the server built from it.
    test::TestTls tls_;
    std::unique_ptr<test::FeedServer> server_;
    Json settings_;
    fs::path backup_file_;
};

TEST_F(BlocklistLoaderTest, LoadAllFillsTheSetsFromFeedsOfEveryFormat) {
    serve_every_format();
    // The folder has to exist before the miner list can be written into it, and the list has to be
    // there before load_all reads it.
    ASSERT_TRUE(make_private_dirs(blocklists_dir()));
    ASSERT_TRUE(write_file_atomic(crypto_miners_path(), "pool.miner.example\n").ok());
    test::LogCapture log;
    auto [lists, loader] = start();
    const FullLoad loaded = loader->load_all();
    ASSERT_TRUE(loaded.status.ok()) << loaded.status.detail;

    EXPECT_EQ(lists->is_blocked("h3.unified.example").category, "tracker");
    EXPECT_TRUE(lists->is_blocked("h3.ads.example").blocked);
    EXPECT_EQ(lists->is_blocked("h3.disconnect.example").category, "tracker");
    EXPECT_EQ(lists->is_blocked("h3.malware.example").category, "malware");
    // IP addresses from the feed are looked up through the same call as host names and share the
    // malware set.
    EXPECT_EQ(lists->is_blocked("192.0.2.4").category, "malware");
    EXPECT_EQ(lists->is_blocked("pool.miner.example").category, "miner");
    const BlocklistStats stats = loader->stats();
    // 10 hosts from urlhaus and 6 addresses from feodo_tracker make 16.
    EXPECT_EQ(stats.malware_domains, 16u);
    EXPECT_EQ(stats.ad_domains, 25u);
    // Several feeds were not served and failed, yet both groups count as loaded: a group does not
    // need all of its feeds.
    EXPECT_TRUE(stats.tracker_ok && stats.malware_ok && stats.lists_healthy) << log.text();
    EXPECT_TRUE(stats.disconnect_loaded);
    EXPECT_TRUE(loaded.rebuild.saved);
    EXPECT_TRUE(lists->compact_set_blocks("h7.unified.example"));

    // Each accepted copy is cached and remembered; a person can read which feeds gave what.
    EXPECT_EQ(read_file(blocklists_dir() / "urlhaus.txt"),
              hosts_text(names(10, "malware.example")));
    // Keyed by cache file name. Each entry holds the host count, which later copies are measured
    // against, and a SHA-256 as 64 hex digits.
    const Json last_good = Json::parse(read_file(blocklists_dir() / "last_good.json").value());
    EXPECT_EQ(last_good["unified_hosts.txt"]["count"], 30);
    EXPECT_EQ(last_good["feodo_tracker.txt"]["count"], 6);
    EXPECT_EQ(last_good["urlhaus.txt"]["sha256"].get<std::string>().size(), 64u);
    EXPECT_TRUE(log.contains("[INFO] blocklist: List unified_hosts.txt gave 30 hosts"));
    EXPECT_TRUE(log.contains("[WARNING] blocklist: Skip list easyprivacy.txt: http_error"))
        << log.text();
}

TEST_F(BlocklistLoaderTest, ARestartWithinTheCacheAgeDownloadsNothing) {
    serve_every_format();
    // The loader is a temporary and is gone after this statement, so the next start can know the
    // first load only from disk.
    start().loader->load_all();
    const int downloads = server_->total_hits();
    ASSERT_GT(downloads, 0);

    clock_.advance(5 * 3600);  // within the threat refresh period and the tracker day
    // Has to be set before start(). With a period of 6 hours, threat caches that are 5 hours old
    // are still fresh.
    settings_["threat_feed_refresh_hours"] = 6;
    auto [lists, loader] = start();
    loader->load_all();
    EXPECT_EQ(server_->hits("/unified_hosts"), 1);
    EXPECT_EQ(server_->hits("/urlhaus"), 1);
    EXPECT_EQ(lists->is_blocked("h3.malware.example").category, "malware");
    EXPECT_EQ(lists->is_blocked("h3.unified.example").category, "tracker");
    // The failed feeds have no cache, so they are asked again; the cached ones are not.
    EXPECT_EQ(server_->total_hits() - downloads,
              server_->hits("/easyprivacy") - 1 + server_->hits("/dns_pro") - 1 +
                  server_->hits("/adguard_dns") - 1 + server_->hits("/windowsspyblocker") - 1 +
                  server_->hits("/dns_tif") - 1 + server_->hits("/phishing_army") - 1 +
                  server_->hits("/cert_pl") - 1);
}

TEST_F(BlocklistLoaderTest, ACollapsedCopyNeverReplacesTheSetOrTheCache) {
    const std::string full = hosts_text(names(1000, "unified.example"));
    server_->serve("/unified_hosts", full);
    server_->serve("/urlhaus", hosts_text(names(10, "malware.example")));
    auto [lists, loader] = start();
    loader->load_all();
    const fs::path cache = blocklists_dir() / "unified_hosts.txt";
    ASSERT_EQ(read_file(cache), full);
    // Compared with itself later and not with 1000, because the built-in hosts are counted too.
    const std::size_t trackers = lists->get_stats().tracker_domains;

    struct Case {
        const char* what;
        std::string body;
        const char* logged;
    };
    // Two guards are tried. Copies of 0 and 10 hosts fall under the floor for a single feed. A
    // copy of 40 passes that floor, but the set it would build is under half of the thousand and
    // more hosts now in use, so the set guard refuses it.
    const std::vector<Case> cases = {
        {"an error page with status 200", "<html><body>Service unavailable</body></html>",
         "[WARNING] blocklist: Rejected collapsed tracker feed unified_hosts.txt (0 hosts)"},
        {"ten hosts of a thousand", hosts_text(names(10, "unified.example")),
         "[WARNING] blocklist: Rejected collapsed tracker feed unified_hosts.txt (10 hosts)"},
        // Above the floor, so the feed passes; the whole set then shrinks by more than half.
        {"forty hosts of a thousand", hosts_text(names(40, "unified.example")),
         "[WARNING] blocklist: Tracker set collapsed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock_.advance(25 * 3600);  // every cache is stale
        server_->serve("/unified_hosts", c.body);
        test::LogCapture log;
        // The same loader serves all the cases, so each one also shows that the refusal before it
        // left the good set in place to compare with.
        loader->load_tracker_lists();
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_EQ(lists->get_stats().tracker_domains, trackers);
        EXPECT_EQ(read_file(cache), full) << "the cache was replaced";
        EXPECT_TRUE(lists->get_stats().tracker_ok);
    }
}

TEST_F(BlocklistLoaderTest, AShrunkenCopyIsUsedButKeepsTheCache) {
    // Many feeds, so a copy of one under half its size passes the set guard.
    server_->serve("/unified_hosts", hosts_text(names(100, "unified.example")));
    // The 400 extra hosts keep the two guards apart. When unified_hosts drops from 100 to 40, the
    // set goes from about 500 to 440 and passes, while the single copy is under half of its last
    // good 100 and must not overwrite the cache.
    server_->serve("/easyprivacy", adblock_text(names(400, "privacy.example")));
    server_->serve("/urlhaus", hosts_text(names(10, "malware.example")));
    auto [lists, loader] = start();
    loader->load_all();
    const fs::path cache = blocklists_dir() / "unified_hosts.txt";
    const auto full = read_file(cache);
    const std::size_t trackers = lists->get_stats().tracker_domains;

    clock_.advance(25 * 3600);
    server_->serve("/unified_hosts", hosts_text(names(40, "unified.example")));
    test::LogCapture log;
    ASSERT_TRUE(loader->load_tracker_lists().ok());
    // The smaller copy is in use: 100 minus 40 leaves 60 fewer hosts.
    EXPECT_EQ(lists->get_stats().tracker_domains, trackers - 60);
    EXPECT_EQ(read_file(cache), full);
    EXPECT_TRUE(
        log.contains("[WARNING] blocklist: Kept the cache of unified_hosts.txt: 40 "
                     "hosts is under half of the last good 100"))
        << log.text();
}

// A last_good.json that cannot be written fails the load's answer, not its sets.
TEST_F(BlocklistLoaderTest, AFailedMetadataWriteKeepsTheLoadedSets) {
    serve_every_format();
    // A file cannot replace a folder at the same path, so the write fails whatever rights the test
    // runs with.
    ASSERT_TRUE(make_private_dirs(blocklists_dir() / "last_good.json"));  // a folder in its place
    auto [lists, loader] = start();
    const FullLoad loaded = loader->load_all();
    EXPECT_FALSE(loaded.status.ok());
    // The detail must name the file, so that the failure can be told from one of a feed.
    EXPECT_NE(loaded.status.detail.find("last_good.json"), std::string::npos)
        << loaded.status.detail;
    // The sets are in use and the feed's own cache is written in spite of the failed metadata.
    EXPECT_EQ(lists->is_blocked("h3.malware.example").category, "malware");
    EXPECT_TRUE(lists->lists_healthy());
    EXPECT_TRUE(fs::exists(blocklists_dir() / "urlhaus.txt"));
}

TEST_F(BlocklistLoaderTest, FailedPrimariesMergeTheirBackups) {
    // Each row names its own parser and the group it stands in for. No primary feed is served in
    // this test, so what is blocked below comes from these two rows or is built in.
    write_backups(Json::array({
        {{"name", "spare-trackers"},
         {"url", server_->url("/spare-trackers")},
         {"category", "ads"},
         {"parser", "adblock"},
         {"deep_ads", true}},
        {{"name", "spare-malware"},
         {"url", server_->url("/spare-malware")},
         {"category", "threat"},
         {"parser", "hosts"}},
    }));
    server_->serve("/spare-trackers", adblock_text(names(30, "spare.example")));
    server_->serve("/spare-malware", hosts_text(names(8, "bad.example")));
    test::LogCapture log;
    auto [lists, loader] = start();
    loader->load_all();

    // The row's category is "ads", but its hosts are reported as trackers like those of the feeds
    // it replaces.
    EXPECT_EQ(lists->is_blocked("h2.spare.example").category, "tracker");
    EXPECT_EQ(lists->is_blocked("h2.bad.example").category, "malware");
    EXPECT_TRUE(log.contains(
        "[INFO] blocklist: Backup list spare-malware filled after primary fail (8 hosts)"))
        << log.text();
    // The count from the download is written back to the registry and to the sources file, and
    // stats() reports the source as active.
    const auto row = loader->registry().find("spare-malware");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->count, 8);
    EXPECT_NE(read_file(sources_file_path()).value_or("").find("\"count\": 8"), std::string::npos);
    EXPECT_EQ(loader->stats().sources["spare-malware"]["status"], "active");
    // Backups alone are enough for healthy lists.
    EXPECT_TRUE(lists->lists_healthy());
}

TEST_F(BlocklistLoaderTest, EveryFeedFailingLeavesTheListsUnhealthy) {
    // With no backups, nothing can fill in for the feeds that fail.
    write_backups(Json::array());
    test::LogCapture log;
    auto [lists, loader] = start();
    loader->load_all();
    const BlocklistStats stats = loader->stats();
    // The built-in hosts still block, but they are not loaded lists.
    EXPECT_GT(stats.tracker_domains, 0u);
    EXPECT_FALSE(stats.tracker_ok);
    EXPECT_FALSE(stats.malware_ok);
    EXPECT_TRUE(stats.load_failed);
    EXPECT_FALSE(stats.lists_healthy);
    // Both groups must say why they have nothing: the tracker refresh keeps its previous
    // generation, while the malware group has no earlier set to keep.
    EXPECT_TRUE(
        log.contains("[WARNING] blocklist: Tracker refresh empty. Keeping previous "
                     "generation"));
    EXPECT_TRUE(log.contains(
        "[WARNING] blocklist: Malware feeds empty and no previous set. Malware_ok=False"));

    // The first load saved a compact set of the built-in hosts; that is still no loaded list.
    loader->refresh(ListKind::tracker);
    EXPECT_FALSE(loader->stats().tracker_ok);
}

// What a refresh answers when the lists do not come: the counts and the reasons in words,
// and the offline state named once however many lists and runs failed.
TEST_F(BlocklistLoaderTest, ARefreshTellsHowManyListsCameAndWhyTheOthersDidNot) {
    write_backups(Json::array());
    // Port 0 lets the system choose. The holder binds the port without listening, so connections
    // are refused and no other program can take the port and answer.
    test::PortHolder dead("127.0.0.1", 0, {.tcp = true, .listen = false});
    ASSERT_TRUE(dead.ok());
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int refreshed;
        int failed;
        bool offline;
        std::string line;
        const char* logged;
    };
    // The tables above hold 14 keys, but 12 lists are tried with these settings: gambling and
    // dns_pro_mini are not among them.
    const std::string no_internet =
        "No internet: 12 lists could not be downloaded. Kiv keeps blocking with the lists it has "
        "and tries again soon.";
    // The first two cases never reach a server and count as offline. In the other two the server
    // answers, if only with errors or a broken page, so the internet is there and the line gives
    // reasons instead. In the last case 1 broken copy and 11 errors add up to the 12 failures.
    const std::vector<Case> cases = {
        {"no name resolves", [this] { test::keep_feeds_offline(settings_); }, 0, 12, true,
         no_internet,
         "[WARNING] blocklist: Could not download unified_hosts.txt: its name did not resolve"},
        {"nothing listens on the feeds' port",
         [this, &dead] {
             // Only the port is swapped. Name and path stay as the gate accepts them, so the
             // failure is one of connecting. The colon and the slash keep the port's digits from
             // matching elsewhere in the URL.
             const std::string from = ":" + std::to_string(server_->port()) + "/";
             const std::string to = ":" + std::to_string(dead.port()) + "/";
             for (const char* group : {"blocklists", "threat_feeds"}) {
                 for (auto& [key, url] : settings_[group].items()) {
                     std::string text = url.get<std::string>();
                     text.replace(text.find(from), from.size(), to);
                     url = text;
                 }
             }
         },
         0, 12, true, no_internet,
         "[ERROR] blocklist: Failed to download urlhaus.txt: ConnectionError"},
        {"one list served, the others missing",
         [this] { server_->serve("/unified_hosts", hosts_text(names(30, "unified.example"))); }, 1,
         11, false,
         "1 list refreshed, 11 could not be downloaded: the server answered with an error.",
         "[ERROR] blocklist: Failed to download urlhaus.txt: http_error"},
        {"one list arriving broken, the others missing",
         [this] { server_->serve("/unified_hosts", "<html>Service unavailable</html>"); }, 0, 12,
         false,
         "0 lists refreshed, 12 could not be downloaded: the copy looked broken (1); the server "
         "answered with an error (11).",
         "[WARNING] blocklist: Rejected collapsed tracker feed unified_hosts.txt"},
    };
    // arrange edits settings_ in some cases, so each case starts again from this copy. What a case
    // serves is not undone: the last one has to replace the /unified_hosts answer of the case
    // before it.
    const Json settings = settings_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings_ = settings;
        fs::remove_all(blocklists_dir());  // no cache of an earlier case stands in
        // Has to run before start(), which reads the feed URLs from settings_.
        c.arrange();
        test::LogCapture log;
        auto [lists, loader] = start();
        // The second run on the same loader must give the same answer as the first, while the log
        // may name the offline state just once.
        for (int run = 0; run < 2; ++run) {
            const RefreshOutcome outcome = loader->force_refresh().outcome;
            EXPECT_EQ(outcome.refreshed, c.refreshed);
            EXPECT_EQ(outcome.failed, c.failed);
            EXPECT_EQ(outcome.offline(), c.offline);
            EXPECT_EQ(outcome.line(), c.line);
            EXPECT_EQ(outcome.to_json()["line"], c.line);
        }
        EXPECT_EQ(loader->offline(), c.offline);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        // A name that does not resolve or a refused connection must not be reported as a refusal
        // by the gate.
        EXPECT_FALSE(log.contains("Feed URL blocked")) << log.text();
        EXPECT_EQ(occurrences(log.text(), "No internet:"), c.offline ? 1 : 0) << log.text();
    }
}

// Threat feeds where nothing listens make the loader offline; tracker lists that download
// end it, each change logged once.
TEST_F(BlocklistLoaderTest, TheOfflineStateEndsWhenAListDownloads) {
    write_backups(Json::array());
    serve_all_trackers();
    test::PortHolder dead("127.0.0.1", 0, {.tcp = true, .listen = false});
    ASSERT_TRUE(dead.ok());
    // Sends just the threat feeds to the dead port; the tracker feeds keep the URLs of the working
    // server.
    for (auto& [key, url] : settings_["threat_feeds"].items())
        url = "https://" + std::string(test::TEST_TLS_NAME) + ":" + std::to_string(dead.port()) +
              "/" + key;
    test::LogCapture log;
    auto [lists, loader] = start();
    // The second failed run must not log the offline line again.
    for (int run = 0; run < 2; ++run) loader->refresh(ListKind::malware);
    EXPECT_TRUE(loader->offline());
    const FullLoad trackers = loader->refresh(ListKind::tracker);
    EXPECT_EQ(trackers.outcome.line(), "Lists refreshed.");
    // One working group is enough to end the offline state, although the threat feeds still point
    // at the dead port.
    EXPECT_FALSE(loader->offline());
    EXPECT_EQ(occurrences(log.text(), "No internet:"), 1) << log.text();
    EXPECT_EQ(occurrences(log.text(), "[INFO] blocklist: Block lists download again"), 1)
        << log.text();
}

TEST_F(BlocklistLoaderTest, TheGateAndTheCapRefuseDownloads) {
    struct Case {
        const char* what;
        std::function<void(Json& gate)> widen;
        std::size_t max_body;
        test::FeedAnswer answer;
        const char* logged;
    };
    // This body has 305 bytes: 35 for the two lines at the top and 27 for each of the 10 hosts.
    // That is far over the 64-byte cap of the last case and well under the normal one.
    const std::string listed = hosts_text(names(10, "malware.example"));
    // Each case breaks one thing: where a redirect leads, which loopback address the gate lets
    // through, or how large a body may be. Emptying "addresses" takes away the server's exemption,
    // so its loopback address is refused.
    const std::vector<Case> cases = {
        {"a redirect to a host outside the allow-list",
         nullptr,
         net::MAX_FEED_BODY_BYTES,
         {302, "", "https://lists.elsewhere.example/hosts"},
         "[WARNING] blocklist: Feed URL blocked for urlhaus.txt: feed_host_not_allowed"},
        {"a feed host that resolves to loopback",
         [](Json& gate) { gate["addresses"] = Json::array(); },
         net::MAX_FEED_BODY_BYTES,
         {200, listed},
         "[WARNING] blocklist: Feed URL blocked for urlhaus.txt: private_or_local_ip"},
        {"a body over the cap",
         nullptr,
         64,
         {200, listed},
         "[ERROR] blocklist: Failed to download urlhaus.txt: body_too_large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken fresh for each case, so an exemption removed in one does not stay removed in the
        // next.
        Json gate = server_->gate_settings(tls_);
        if (c.widen) c.widen(gate);
        settings_["testing"]["feed_gate"] = gate;
        LoaderOptions o = options();
        o.fetch.max_body = c.max_body;
        server_->serve("/urlhaus", c.answer);
        test::LogCapture log;
        auto [lists, loader] = start(std::move(o));
        loader->load_threat_feeds();
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        // A refused download must leave nothing behind, neither in the set nor as a cache that a
        // later start could load.
        EXPECT_FALSE(lists->is_blocked("h1.malware.example").blocked);
        EXPECT_FALSE(fs::exists(blocklists_dir() / "urlhaus.txt"));
    }
}

TEST_F(BlocklistLoaderTest, RegisterSourceRefusesBadInputAndMergesAtOnce) {
    write_backups(Json::array());
    auto [lists, loader] = start();
    struct Refusal {
        const char* name;
        std::string url;
        std::string error;
    };
    const std::vector<Refusal> refusals = {
        {"!!!", server_->url("/mine"), "Need a name and an https list URL."},
        {"mine", "http://feeds.kiv.test/mine", "Need a name and an https list URL."},
        {"mine", "https://lists.elsewhere.example/mine",
         "List URL not allowed (feed_host_not_allowed)."},
        {"mine", "https://user:pass@" + server_->url("/mine").substr(8),
         "List URL not allowed (credentials)."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.url);
        const RegisterSourceReply reply = loader->register_source(r.name, r.url);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.error, r.error);
    }
    // The refusals come before any request is sent.
    EXPECT_EQ(server_->hits("/mine"), 0);

    // A download that fails does not change the answer.
    const RegisterSourceReply failed = loader->register_source("Gone Away", server_->url("/gone"));
    EXPECT_TRUE(failed.ok);
    EXPECT_EQ(failed.name, "goneaway");

    server_->serve("/mine", hosts_text(names(25, "mine.example")));
    // Taken after the failed source, so that the next registration can be shown to publish exactly
    // one new generation.
    const std::int64_t generation = lists->get_stats().generation;
    const RegisterSourceReply added = loader->register_source("My List!", server_->url("/mine"));
    ASSERT_TRUE(added.ok) << added.error;
    EXPECT_EQ(added.name, "mylist");
    EXPECT_EQ(lists->is_blocked("h4.mine.example").category, "tracker");
    EXPECT_EQ(added.stats.generation, generation + 1);
    EXPECT_EQ(added.stats.sources["mylist"]["count"], 25);
    // Added sources are cached under a "source_" prefix, which keeps a source named like a
    // built-in feed from sharing its file.
    EXPECT_TRUE(fs::exists(blocklists_dir() / "source_mylist.txt"));
    // Remembered by its sorted hosts.
    const Json last_good = Json::parse(read_file(blocklists_dir() / "last_good.json").value());
    // The digest covers the host names and not the downloaded bytes, so the order of lines in the
    // feed has no effect. names() gives number order, and the sort turns it into text order.
    std::vector<std::string> sorted = names(25, "mine.example");
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(last_good["source_mylist.txt"]["sha256"], hosts_digest(sorted));
}

// A forced refresh downloads what is stale, rebuilds and saves the compact set, and leaves the
// person's rule files to the full load.
TEST_F(BlocklistLoaderTest, ForceRefreshReloadsTheFeedsButNotThePersonsFiles) {
    serve_every_format();
    auto [lists, loader] = start();
    loader->load_all();
    // Past the tracker day, so the caches from load_all no longer count as fresh.
    clock_.advance(25 * 3600);
    server_->serve("/unified_hosts", hosts_text(names(40, "unified.example")));
    // Written after the first full load, so a block of ruled.example could only come from a later
    // read of this file.
    ASSERT_TRUE(write_file_atomic(custom_rules_path(), "ruled.example\n").ok());

    const FullLoad refreshed = loader->force_refresh();
    EXPECT_TRUE(refreshed.status.ok());
    EXPECT_TRUE(refreshed.rebuild.saved) << refreshed.rebuild.error;
    EXPECT_EQ(server_->hits("/unified_hosts"), 2);
    // The first copy ended at h29, so h39 shows that the compact set was rebuilt from the new
    // download.
    EXPECT_TRUE(lists->compact_set_blocks("h39.unified.example"));
    EXPECT_FALSE(lists->is_blocked("ruled.example").blocked);
    EXPECT_FALSE(lists->get_stats().refreshing);
    // The full load does read the rule file, which shows that the file itself was good and the
    // forced refresh passed it over.
    loader->load_all();
    EXPECT_EQ(lists->is_blocked("ruled.example").category, "custom");
}

// The periods are the settings record's: a value it cannot take is the built-in period or its
// nearest bound, never a fallback of the loader's own.
TEST_F(BlocklistLoaderTest, RefreshPeriodsAreTheCheckedSettings) {
    struct Case {
        Json tracker, threat;
        double tracker_hours, threat_hours;
    };
    // Null, a negative number and text give the built-in periods of 48 and 6 hours. A positive
    // number out of range is moved to the nearest bound: 100000 becomes 720 and 0.01 becomes 1.
    const Case cases[] = {
        {nullptr, nullptr, 48, 6},
        {12, 3, 12, 3},
        {-3, "often", 48, 6},
        {100000, 0.01, 720, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tracker.dump() + " " + c.threat.dump());
        settings_["blocklist_refresh_hours"] = c.tracker;
        settings_["threat_feed_refresh_hours"] = c.threat;
        const auto [lists, loader] = start();
        EXPECT_EQ(loader->tracker_refresh_hours(), c.tracker_hours);
        EXPECT_EQ(loader->threat_refresh_hours(), c.threat_hours);
    }
}

// The loops wait a whole period before each run; a good refresh clears the failure the start
// left, and a stop ends both.
TEST_F(BlocklistLoaderTest, RefreshLoopsRunAfterTheirPeriodAndClearAnEarlierFailure) {
    write_backups(Json::array());
    settings_["blocklist_refresh_hours"] = 48;
    settings_["threat_feed_refresh_hours"] = 6;
    serve_all_trackers();
    auto [lists, loader] = start();
    // Leaves the failure the loop has to clear: trackers load, but no threat feed is served yet.
    loader->load_all();
    ASSERT_FALSE(lists->lists_healthy());  // no threat feed answered
    serve_all_threats();                   // every list comes, so no retry comes sooner

    asio::io_context loop;
    asio::thread_pool pool(2);
    LoopEvent stop(loop.get_executor());
    test::FakeWaits waits;
    // Each simulated wait moves the clock the loader reads, so the caches go stale by as much as
    // the loops have waited.
    waits.advance = [this](double seconds) { clock_.advance(seconds); };
    waits.run_out = {"blocklists refresh", "threat_feeds refresh"};
    waits.on_wait = [&](const std::string& what, double) {
        // The second wait of a loop begins when its first run is over.
        if (waits.count(what) == 2) stop.set();  // each loop runs once
    };
    // The loops share ownership of the loader, so the unique pointer is turned into a shared one
    // here.
    std::shared_ptr<BlocklistLoader> shared = std::move(loader);
    test::LogCapture log;
    bool ended = false;
    // ended becomes true when the coroutine finishes without an exception. If it threw, or was
    // still waiting when the loop ran out of work, the flag stays false and the assertion below
    // fails.
    asio::co_spawn(loop, run_refresh_loops(shared, pool, stop, waits),
                   [&](std::exception_ptr error) { ended = !error; });
    loop.run();
    ASSERT_TRUE(ended);

    // 48 hours are 172800 seconds and 6 hours are 21600.
    for (const test::FakeWaits::Wait& wait : waits.waits())
        EXPECT_EQ(wait.seconds, (wait.what == "blocklists refresh" ? 48 : 6) * 3600.0);
    EXPECT_EQ(waits.count("blocklists refresh"), 2);
    // One hit from load_all and one from the loop's single run.
    EXPECT_EQ(server_->hits("/urlhaus"), 2);
    EXPECT_EQ(server_->hits("/unified_hosts"), 2);
    EXPECT_TRUE(lists->lists_healthy());
    EXPECT_FALSE(lists->get_stats().refreshing);
    for (const char* line :
         {"[INFO] blocklist: Refresh scheduler started: blocklists every 48h, threat feeds every "
          "6h",
          "[INFO] blocklist: Refreshing threat_feeds...",
          "[INFO] blocklist: Refreshed threat_feeds successfully",
          "[INFO] blocklist: Refreshed blocklists successfully"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
}

// A run where a list failed is retried after minutes, then twice as late each failed run
// until the loop's period; a run where every list came goes back to the period.
TEST_F(BlocklistLoaderTest, FailedRunsAreRetriedSoonerWithADoublingWait) {
    write_backups(Json::array());
    settings_["threat_feed_refresh_hours"] = 6;
    auto [lists, loader] = start();
    fail_all_threats();

    asio::io_context loop;
    asio::thread_pool pool(2);
    LoopEvent stop(loop.get_executor());
    test::FakeWaits waits;
    waits.advance = [this](double seconds) { clock_.advance(seconds); };
    waits.run_out = {"threat_feeds refresh"};
    // The tracker loop stays in its first wait, so it neither runs nor moves the clock while the
    // threat loop is watched.
    waits.hold = {"blocklists refresh"};
    const std::string threats = "threat_feeds refresh";
    // Called as a wait begins, with that wait already counted, so a change made at n takes effect
    // in run n. Runs 1 to 8 fail, run 9 succeeds, run 10 fails again, and the stop comes in the
    // eleventh wait.
    waits.on_wait = [&](const std::string& what, double) {
        if (what != threats) return;
        const int n = waits.count(what);
        if (n == 9) serve_all_threats();  // the ninth run finds every feed
        if (n == 10) fail_all_threats();
        if (n == 11) stop.set();
    };
    std::shared_ptr<BlocklistLoader> shared = std::move(loader);
    test::LogCapture log;
    bool ended = false;
    asio::co_spawn(loop, run_refresh_loops(shared, pool, stop, waits),
                   [&](std::exception_ptr error) { ended = !error; });
    loop.run();
    ASSERT_TRUE(ended);

    const double minute = 60;
    const double period = 6 * 3600.0;
    // The wait doubles from 5 minutes to 320, which is six doublings. A seventh would give 640
    // minutes, more than the 360 of the period, so the period is used.
    const std::vector<double> expected = {
        period,  // before the first run
        5 * minute,   10 * minute, 20 * minute, 40 * minute, 80 * minute, 160 * minute,
        320 * minute,  // the next doubling would pass the period
        period,        // the eighth failed run
        period,        // every feed came
        5 * minute,    // failing again starts over
    };
    // The held wait of the tracker loop may be recorded too, so the threat waits are picked out by
    // name.
    std::vector<double> seen;
    for (const test::FakeWaits::Wait& wait : waits.waits())
        if (wait.what == threats) seen.push_back(wait.seconds);
    EXPECT_EQ(seen, expected);
    // The message gives the shortened wait in minutes, here the first one after a failed run.
    EXPECT_TRUE(
        log.contains("[INFO] blocklist: Some threat_feeds did not come: trying again in 5 minutes"))
        << log.text();
}

}  // namespace
}  // namespace kiv::trackers
