/*
 * Checks how a request loses its tracking query pairs and how its headers are rewritten, removed
 * or added. The key test, the URL cleaner and the header scrubber are first called one at a time;
 * prepare_http_request then combines them into a request line, a target and a summary. That call
 * also adds to running counters, so its test compares them before and after instead of expecting
 * totals.
 */
#include "core/trackers/proxy/request_scrub.h"

#include <string>

#include <gtest/gtest.h>

namespace kiv::trackers {
namespace {

TEST(TrackingParam, KeysInAnyCaseAndThePrefixes) {
    // Case and surrounding spaces do not matter. "spmfoo" matches by its start, but "trk" must be
    // the whole key, so "trkx" is kept.
    const std::pair<const char*, bool> cases[] = {
        {"utm_source", true}, {"UTM_Medium", true}, {"cx_testid", true}, {"CX_TESTID", true},
        {"spmfoo", true},     {"scm_x", true},      {"trk", true},       {"trkx", false},
        {"fbclid", true},     {" gclid ", true},    {"", false},         {"q", false},
        {"page", false},
    };
    for (const auto& [key, tracking] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(is_tracking_param(key), tracking);
    }
}

// Once a pair is removed, the rest of the query is written again: %20 becomes +, a bare flag gains
// = and empty pairs vanish uncounted.
TEST(CleanUrl, RemovesTrackingPairsAndReencodes) {
    const struct {
        const char* in;
        const char* out;
        int removed;
    } cases[] = {
        {"/a?utm_source=x&fbclid=y#top", "/a#top", 2},
        {"http://shop.example/p?q=a+b&gclid=1&flag", "http://shop.example/p?q=a+b&flag=", 1},
        {"/s?q=%7e%20x&UTM_X=1", "/s?q=~+x", 1},
        {"/s?q=%7e%20x&a", "/s?q=%7e%20x&a", 0},  // nothing removed: the same text
        {"/plain", "/plain", 0},
        {"/a?&&utm_a=1&&b=2", "/a?b=2", 1},
        {"/p?x=%C3%A9&mc_cid=1", "/p?x=%C3%A9", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const auto cleaned = clean_url(c.in);
        EXPECT_EQ(cleaned.text, c.out);
        EXPECT_EQ(cleaned.removed, c.removed);
    }
}

TEST(ScrubHeaders, ForcesSignalsDropsForwardingAndCrossSiteReferer) {
    const HeaderList in = {
        {"Host", "www.shop.example"},
        {"DNT", "0"},
        {"Referer", "https://user@evil.example:8443/x"},
        {"X-Forwarded-For", "10.0.0.1"},
        {"Via", "1.1 proxy"},
        {"Forwarded", "for=1.2.3.4"},
        {"dnt", "0"},
        {"Accept", "*/*"},
    };
    const auto out = scrub_http_headers(in, "www.shop.example:80");
    const HeaderList expected = {
        {"Host", "www.shop.example"},
        {"DNT", "1"},
        {"DNT", "1"},
        {"Accept", "*/*"},
        {"Sec-GPC", "1"},
    };
    // Comparing the lists also fixes order and duplicates: both DNT spellings are rewritten where
    // they stood, and Sec-GPC comes last.
    EXPECT_EQ(out.headers, expected);
    EXPECT_EQ(out.actions.referer, 1);
    // The count covers added signals only; the two DNT headers were already there and just changed
    // value.
    EXPECT_EQ(out.actions.dnt, 0);
    EXPECT_EQ(out.actions.gpc, 1);
}

// A Referer stays when its host equals the request host or one ends with a dot plus the other.
TEST(ScrubHeaders, RefererFromParentOrChildStaysSiblingGoes) {
    const struct {
        const char* referer;
        bool kept;
    } cases[] = {
        {"http://shop.example/", true},        // parent
        {"http://a.www.shop.example/", true},  // child
        {"http://www.shop.example/x", true},   // same host
        {"http://img.shop.example/", false},   // sibling
        {"http://.www.shop.example/", true},   // a child with an empty first label
        {"http://ww.shop.example/", false},    // the host's letters without its dot
        {"https://other.example/", false},    {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.referer);
        const auto out = scrub_http_headers({{"Referer", c.referer}}, "www.shop.example");
        // A dropped Referer leaves DNT in front, so the list is not empty in either case.
        EXPECT_EQ(out.headers.front().first == "Referer", c.kept);
        // Without the two signals the request gains them at the end, in this order.
        EXPECT_EQ(out.headers[out.headers.size() - 2],
                  (std::pair<std::string, std::string>{"DNT", "1"}));
        EXPECT_EQ(out.headers.back(), (std::pair<std::string, std::string>{"Sec-GPC", "1"}));
    }
}

TEST(PrepareRequest, AlwaysHttp11AndCountsTheWork) {
    const auto before = scrub_stats();
    const auto prepared = prepare_http_request("GET", "http://shop.example/p?utm_campaign=1&id=4",
                                               {{"Host", "shop.example"}}, "shop.example");
    EXPECT_EQ(prepared.request_line, "GET http://shop.example/p?id=4 HTTP/1.1\r\n");
    EXPECT_EQ(prepared.target, "http://shop.example/p?id=4");
    EXPECT_EQ(prepared.summary.params_stripped, 1);
    // DNT and Sec-GPC are both added here, yet the count is 1: it does not count added headers one
    // by one.
    EXPECT_EQ(prepared.summary.headers_hardened, 1);
    const auto after = scrub_stats();
    EXPECT_EQ(after.params_stripped, before.params_stripped + 1);
    EXPECT_EQ(after.requests_cleaned, before.requests_cleaned + 1);
    EXPECT_EQ(after.headers_hardened, before.headers_hardened + 1);
}

}  // namespace
}  // namespace kiv::trackers
