// Site health from a page look the test hands in, the test's own events and sensor rows: the
// names it takes, how each signal moves the report, and its cache.
#include "core/sense/site/site_health.h"

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace kiv::sense {
namespace {

ReachRecord page(std::string body) {
    ReachRecord reach;
    reach.allowed = true;
    reach.fetch = net::FetchResult{.ok = true, .status = 200, .body = std::move(body)};
    return reach;
}

// The callback owns a copy of the body but holds only a pointer to the counter, so the counter
// must outlive the sources. It ignores the address it is given and answers with the same page for
// any site.
SiteHealthSources with_body(const std::string& body, std::atomic<int>* looks = nullptr) {
    SiteHealthSources sources;
    sources.look = [body, looks](std::string_view) {
        if (looks != nullptr) ++*looks;
        return page(body);
    };
    return sources;
}

// Needs a report that has checks; a refused one holds just ok and error. An id that isn't found
// gives an empty string, which fails the comparison in the caller instead of throwing.
std::string status_of(const Json& report, std::string_view id) {
    for (const Json& row : report["checks"])
        if (row["id"] == id) return row["status"];
    return "";
}

// With a scheme, the user, port and path are cut away; without one, a path or a user makes the
// name refused. A leading www and a trailing dot are dropped, and non-ASCII letters become
// punycode.
TEST(SiteHealth, TypedNamesBecomeOneBareHostOrAreRefused) {
    const struct {
        const char* typed;
        const char* host;  // null: refused
    } cases[] = {
        {"HTTPS://WWW.News.Example.com./path?q=1", "news.example.com"},
        {"www.news.example.com", "news.example.com"},
        {"  https://user@news.example.com:8443/x", "news.example.com"},
        {"bücher.example", "xn--bcher-kva.example"},
        {"localhost", nullptr},
        {"", nullptr},
        {"news.example.com/path", nullptr},  // a path without a scheme is no host
        {"evil.example@other.example", nullptr},
        {"a..example", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<std::string> host = site_health_host(c.typed);
        EXPECT_EQ(host.has_value(), c.host != nullptr);
        // Both are checked so that a wrong result fails above without reading an empty optional or
        // a null pointer here.
        if (host && c.host) {
            EXPECT_EQ(*host, c.host);
        }
    }
    const Json refused = assess("intranet", {});
    EXPECT_EQ(refused, Json({{"ok", false}, {"error", "Enter a site like news.example.com"}}));
}

TEST(SiteHealth, EachSignalMovesTheReportAsItShould) {
    // Each case has a host of its own, because a report kept for a host would answer the next case
    // too. The portal case has an empty body, so its result rests on the host name alone.
    const struct {
        const char* name;
        const char* host;
        std::string body;
        const char* ads;
        const char* weight;
        const char* ui;
        int rough_mb;
        const char* verdict_id;
    } cases[] = {
        {"a plain page", "plain.example", "<html>hello</html>", "ok", "ok", "ok", 120, "calm"},
        // An ordinary button is no clutter.
        {"onclick alone", "button.example", "<button onclick='go()'>", "ok", "ok", "ok", 120,
         "calm"},
        {"an ad network", "pop.example", "<script src=//popads.net/x.js>", "warn", "ok", "warn",
         380, "careful"},
        {"7 scripts", "seven.example",
         std::string(15000, ' ') +
             [] {
                 // Seven tags stay just under the count that turns weight to warn. The padding
                 // matches the next case, so the number of scripts is what differs.
                 std::string s;
                 for (int i = 0; i < 7; ++i) s += "<script>";
                 return s;
             }(),
         "ok", "ok", "ok", 385, "calm"},
        {"8 scripts", "eight.example",
         std::string(15000, ' ') +
             [] {
                 // The eighth tag adds 35 to the rough size, from 385 to 420, and turns weight to
                 // warn, which moves the verdict from calm to okish.
                 std::string s;
                 for (int i = 0; i < 8; ++i) s += "<script>";
                 return s;
             }(),
         "ok", "warn", "ok", 420, "okish"},
        {"a download portal", "softonic.com", "", "ok", "warn", "ok", 520, "okish"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json report = assess(c.host, with_body(c.body));
        // Asserted before status_of is called, since a refused report has no checks to walk
        // through.
        ASSERT_EQ(report["ok"], true) << report.dump();
        EXPECT_EQ(status_of(report, "ads"), c.ads);
        EXPECT_EQ(status_of(report, "weight"), c.weight);
        EXPECT_EQ(status_of(report, "ui"), c.ui);
        EXPECT_EQ(report["compare"]["rough_site_mb"], c.rough_mb);
        EXPECT_EQ(report["verdict_id"], c.verdict_id);
    }
}

TEST(SiteHealth, PermissionAsksComeFromTheHostTheBodyAndLiveSensors) {
    // The body is empty, so the host name alone brings the camera and microphone asks.
    const Json meeting = assess("meet.google.com", with_body(""));
    EXPECT_EQ(meeting["devices"]["camera"]["need"], "required");
    EXPECT_EQ(meeting["devices"]["microphone"]["asks"], true);
    EXPECT_EQ(status_of(meeting, "permissions"), "warn");

    const Json chat = assess("talk.example", with_body("start video chat now"));
    EXPECT_EQ(chat["devices"]["location"]["need"], "optional");
    // The same body text on another host raises location from optional to required, so host and
    // body are weighed together.
    const Json listed = assess("omegle.example", with_body("start video chat now"));
    EXPECT_EQ(listed["devices"]["location"]["need"], "required");

    SiteHealthSources in_use = with_body("");
    tissue::DeviceStatus status;
    // This app is not a browser, so its use of the camera must not be put down to the site.
    status.in_use.push_back({.name = "Camera App", .label = "camera"});
    in_use.sensor = status;
    const Json app_only = assess("quiet.example", in_use);
    EXPECT_EQ(app_only["devices"]["camera"]["live"], false);
    // The browser entry is for the microphone, yet the camera is reported live as well: the report
    // treats the two together, as its sentence does. A new host is used so the report kept for the
    // first one isn't returned.
    status.in_use.push_back({.name = "Google Chrome", .label = "microphone"});
    in_use.sensor = status;
    const Json in_browser = assess("quiet2.example", in_use);
    EXPECT_EQ(in_browser["devices"]["camera"]["live"], true);
    // Looks in the first check, so the order of the checks matters to this test.
    EXPECT_NE(in_browser["checks"][0]["detail"].get<std::string>().find(
                  "Camera or mic already live in a browser."),
              std::string::npos);
}

// Blocks of other names on the PC say nothing about this site.
TEST(SiteHealth, OnlyTheSitesOwnRecentBlocksCount) {
    test::FakeClock clock(1766318400);
    SiteHealthSources sources = with_body("");
    // Three of the five names are subdomains of the assessed site; the other two are trackers that
    // must not be counted.
    for (const char* host : {"ads.shop.example", "doubleclick.net", "criteo.com", "x.shop.example",
                             "pixel.shop.example"})
        sources.events.push_back({.timestamp = clock.now() - 60,
                                  .type = "dns_block",
                                  .domain = host,
                                  .category = "tracker"});
    // Belongs to the site but is an hour old, so age alone keeps it out. Counting it would give 4.
    sources.events.push_back({.timestamp = clock.now() - 3600,
                              .type = "dns_block",
                              .domain = "old.shop.example",
                              .category = "tracker"});
    const Json report = assess("shop.example", sources);
    EXPECT_EQ(report["trackers"]["stopped_near"], 3);
    EXPECT_EQ(status_of(report, "ads"), "warn");  // three of its own
}

TEST(SiteHealth, AReportIsKeptFiveMinutesAndAGradeCanMakeAPageBusy) {
    test::FakeClock clock(1766318400);
    std::atomic<int> looks{0};
    SiteHealthSources sources = with_body("", &looks);
    sources.grade = [](std::string_view address) -> std::optional<Json> {
        // The grader is handed the host with a scheme in front, not the bare name. The null
        // perf_ms must be accepted too.
        EXPECT_EQ(address, "https://graded.example");
        return Json{{"score", 54}, {"grade", "D"}, {"perf_ms", nullptr}};
    };
    const Json first = assess("graded.example", sources);
    EXPECT_EQ(status_of(first, "ui"), "warn");
    // At 299 seconds the kept report is still returned without a second look; two more seconds
    // take it past the 300 it is kept for.
    clock.advance(299);
    EXPECT_EQ(assess("graded.example", sources), first);
    EXPECT_EQ(looks, 1);
    clock.advance(2);
    // A score of 55 is just enough for ui to be ok, where 54 gave warn. The new grader is heard
    // only because the kept report has run out.
    sources.grade = [](std::string_view) -> std::optional<Json> { return Json{{"score", 55}}; };
    const Json fresh = assess("graded.example", sources);
    EXPECT_EQ(looks, 2);
    EXPECT_EQ(status_of(fresh, "ui"), "ok");
}

// The page would have been readable, so the zero count shows that the host name stopped the look
// before the callback was reached.
TEST(SiteHealth, APracticeHostIsNeverLookedAt) {
    std::atomic<int> looks{0};
    const Json report = assess("shop.demo", with_body("x", &looks));
    EXPECT_EQ(looks, 0);
    EXPECT_EQ(report["probe"]["reachable"], false);
}

}  // namespace
}  // namespace kiv::sense
