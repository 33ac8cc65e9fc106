#include "core/trackers/feed/junk_burst.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine/layer_peers.h"
#include "core/moment/intake/hold_engine.h"
#include "core/persist/app_state.h"
#include "support/fake_clock.h"

namespace kiv::trackers {
namespace {

std::string host_n(int i) { return "h" + std::to_string(i) + ".example"; }

TEST(JunkBurst, NoticesTheFourthHitWithin90sOncePer120s) {
    test::FakeClock clock;
    const double start = clock.now();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(note_junk("Pix.Example.", "tracker"));
        clock.advance(20);
    }
    const auto burst = note_junk("pix.example", "AD");
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->host, "pix.example");
    EXPECT_EQ(burst->count, 4);
    EXPECT_EQ(burst->cloaked_as, "");
    // Within 120 s of that notice: none, though the count goes on rising.
    clock.advance(20);
    EXPECT_FALSE(note_junk("pix.example", "ads"));
    EXPECT_EQ(burst_count(" PIX.example "), 5);
    // Hits older than 90 s leave the count: hits were at 0, 20, 40, 60, 80; now 100 + 5.
    clock.advance(25);
    EXPECT_EQ(burst_count("pix.example"), 4);
    clock.advance(60);  // 165: only the hit at 80 is within 90 s
    EXPECT_EQ(burst_count("pix.example"), 1);

    // 121 s after the notice (at 60), four fresh hits: a new burst.
    clock.set(start + 181);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(note_junk("pix.example", "tracker"));
    const auto again = note_junk("pix.example", "tracker", " Edge.CDN.Example. ");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->count, 4);
    EXPECT_EQ(again->cloaked_as, "edge.cdn.example");

    // A cloak target equal to the host is a plain burst.
    for (int i = 0; i < 3; ++i) note_junk("self.example", "tracker");
    const auto self = note_junk("self.example", "tracker", "SELF.example.");
    ASSERT_TRUE(self);
    EXPECT_EQ(self->cloaked_as, "");
}

TEST(JunkBurst, CountsOnlyTrackerAndAdBlocksOfRealHosts) {
    test::FakeClock clock;
    struct Case {
        const char* host;
        const char* category;
    };
    for (const Case c : {Case{"m.example", "malware"}, Case{"m.example", "custom"},
                         Case{"localhost", "tracker"}, Case{"  ", "tracker"}}) {
        SCOPED_TRACE(std::string(c.host) + " " + c.category);
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(note_junk(c.host, c.category));
        EXPECT_EQ(burst_count(c.host), 0);
    }
    EXPECT_EQ(junk_hosts_tracked(), 0u);
}

TEST(JunkBurst, HostMapStaysAtItsCapDroppingTheLeastRecentlyHit) {
    test::FakeClock clock;
    for (std::size_t i = 0; i < JUNK_HOSTS_KEEP; ++i) {
        note_junk(host_n(static_cast<int>(i)), "tracker");
        clock.advance(0.01);
    }
    EXPECT_EQ(junk_hosts_tracked(), JUNK_HOSTS_KEEP);
    // A hit moves h0 to the young end; reading a count does not move h1.
    note_junk(host_n(0), "tracker");
    EXPECT_EQ(burst_count(host_n(1)), 1);

    note_junk("new-1.example", "tracker");
    note_junk("new-2.example", "tracker");
    EXPECT_EQ(junk_hosts_tracked(), JUNK_HOSTS_KEEP);
    EXPECT_EQ(burst_count(host_n(0)), 2);
    EXPECT_EQ(burst_count(host_n(1)), 0);
    EXPECT_EQ(burst_count(host_n(2)), 0);
    EXPECT_EQ(burst_count(host_n(3)), 1);
    EXPECT_EQ(burst_count("new-2.example"), 1);

    // A dropped host starts again from nothing.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(note_junk(host_n(1), "tracker"));
    EXPECT_TRUE(note_junk(host_n(1), "tracker"));
    EXPECT_EQ(junk_hosts_tracked(), JUNK_HOSTS_KEEP);
}

TEST(JunkBurst, ABurstPutsItsQuietRowFirstAndKeepsTwelve) {
    // The moment engine above answers, as in the running program.
    core::bind_layer_peers();
    test::FakeClock clock;
    Json older = Json::array();
    for (int i = 0; i < 15; ++i) older.push_back({{"line", "old " + std::to_string(i)}});
    persist::save_state({{"feed_highlights", older}, {"last_feed_line", "before"}});

    struct Case {
        const char* mode;
        const char* host;
        const char* cloak;
        const char* line;
        const char* last_line;  // last_feed_line afterwards
    };
    const Case cases[] = {
        {"soft", "pix.example", "", "Stopped a tracker near pix.example.", "before"},
        {"normal", "cdn.shop.example", "Metrics.Hidden.Example.",
         "Stopped a tracker hiding near cdn.shop.example.",
         "Stopped a tracker hiding near cdn.shop.example."},
        {"strict", "self.example", "self.example", "Stopped a tracker near self.example.",
         "Stopped a tracker near self.example."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        clock.advance(JUNK_STATE_WRITE_GAP_SECONDS);  // each burst's row is written at once
        moment::set_quiet_mode(c.mode);
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(note_junk(c.host, "tracker", c.cloak));
        const auto burst = note_junk(c.host, "ad", c.cloak);
        ASSERT_TRUE(burst);
        EXPECT_EQ(burst->plain, c.line);

        const Json rows = persist::get(persist::state::FEED_HIGHLIGHTS);
        ASSERT_EQ(rows.size(), persist::FEED_HIGHLIGHTS_KEEP);
        const Json& row = rows[0];
        EXPECT_EQ(row["line"], c.line);
        EXPECT_EQ(row["surface"], "quiet");
        EXPECT_EQ(row["outcome"], "quiet");
        EXPECT_EQ(row["domain"], c.host);
        EXPECT_EQ(row["category"], "tracker");
        EXPECT_EQ(row["at"], clock.now());
        EXPECT_EQ(row.contains("cloaked_as"), !burst->cloaked_as.empty());
        EXPECT_EQ(persist::get(persist::state::LAST_FEED_LINE), c.last_line);
    }
    EXPECT_EQ(persist::get(persist::state::FEED_HIGHLIGHTS)[0]["domain"], "self.example");
    EXPECT_EQ(persist::get(persist::state::FEED_HIGHLIGHTS)[1]["cloaked_as"],
              "metrics.hidden.example");
    EXPECT_EQ(persist::get(persist::state::FEED_HIGHLIGHTS)[3]["line"], "old 0");
}

// Four hits of a host within the window: its burst.
std::optional<JunkBurst> burst_of(const std::string& host) {
    for (int i = 0; i < 3; ++i) note_junk(host, "tracker");
    return note_junk(host, "tracker");
}

Json highlight_domains() {
    Json domains = Json::array();
    for (const Json& row : persist::get(persist::state::FEED_HIGHLIGHTS))
        domains.push_back(row["domain"]);
    return domains;
}

TEST(JunkBurst, BurstRowsReachTheStateFileAtMostOncePerSecond) {
    // The moment engine above answers, as in the running program.
    core::bind_layer_peers();
    test::FakeClock clock;
    moment::set_quiet_mode("normal");
    persist::save_state({{"feed_highlights", Json::array()}, {"last_feed_line", "before"}});

    ASSERT_TRUE(burst_of("a.example"));
    EXPECT_EQ(highlight_domains(), Json::array({"a.example"}));
    // Within the second: the rows wait, and a settle that is not due writes nothing.
    clock.advance(0.25);
    ASSERT_TRUE(burst_of("b.example"));
    clock.advance(0.5);
    ASSERT_TRUE(burst_of("c.example"));
    write_junk_state(false);
    EXPECT_EQ(highlight_domains(), Json::array({"a.example"}));
    EXPECT_EQ(persist::get(persist::state::LAST_FEED_LINE), "Stopped a tracker near a.example.");

    // A second after the last write, the waiting rows go together, newest first.
    clock.advance(0.25);
    write_junk_state(false);
    EXPECT_EQ(highlight_domains(), Json::array({"c.example", "b.example", "a.example"}));
    EXPECT_EQ(persist::get(persist::state::LAST_FEED_LINE), "Stopped a tracker near c.example.");

    // The last rows are written when the flow stops, due or not.
    clock.advance(0.125);
    ASSERT_TRUE(burst_of("d.example"));
    EXPECT_EQ(highlight_domains().size(), 3u);
    write_junk_state(true);
    EXPECT_EQ(highlight_domains(),
              Json::array({"d.example", "c.example", "b.example", "a.example"}));
}

TEST(JunkBurst, AFloodOfOneHostKeepsAFewHitTimes) {
    test::FakeClock clock;
    for (int i = 0; i < 10000; ++i) note_junk("pix.example", "tracker");
    EXPECT_EQ(burst_count("pix.example"), static_cast<int>(JUNK_HITS_KEEP));
    // The kept times are the newest: past the window of the first ones, they still count.
    clock.advance(JUNK_WINDOW_SECONDS);
    EXPECT_EQ(burst_count("pix.example"), static_cast<int>(JUNK_HITS_KEEP));
    clock.advance(1);
    EXPECT_EQ(burst_count("pix.example"), 0);
}

}  // namespace
}  // namespace kiv::trackers
