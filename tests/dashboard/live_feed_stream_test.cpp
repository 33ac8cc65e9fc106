// The live feed's event stream against the real feed: what a client reads first, then, and when
// the server stops. Waits that must end are long and ended by the event they wait for.
#include "dashboard/live_feed_stream.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace kiv::dashboard {
namespace {

using namespace std::chrono_literals;

Json data_of(const std::optional<std::string>& event) {
    if (!event || event->rfind("data: ", 0) != 0 || !event->ends_with("\n\n")) return Json();
    return parse_json(std::string_view(*event).substr(6)).value_or(Json());
}

TEST(LiveFeedStream, TheRecentCutsThenEachNewCutThenPings) {
    test::FakeClock clock;
    trackers::reset_cuts();
    trackers::note_cut("dns_block", "before.example", "tracker", Json::object());
    LiveFeedStream stream(1ms);
    trackers::note_cut("dns_block", "after.example", "tracker", Json::object());

    const Json first = data_of(stream.next());
    ASSERT_EQ(first["now"].size(), 2u) << first.dump();
    EXPECT_EQ(first["now"][0]["domain"], "after.example");  // newest first
    const Json cut = data_of(stream.next());
    EXPECT_EQ(cut["ok"], true);
    EXPECT_EQ(cut["cut"]["domain"], "after.example") << cut.dump();
    EXPECT_EQ(stream.next(), ": ping\n\n");
}

TEST(LiveFeedStream, StoppingTheServerEndsAStreamThatWaits) {
    LiveFeedStream stream(1h);
    ASSERT_TRUE(stream.next());  // the recent cuts
    std::optional<std::string> last = "unset";
    std::thread reader([&] { last = stream.next(); });
    end_live_streams();
    reader.join();
    EXPECT_FALSE(last);
    EXPECT_FALSE(stream.next());
}

// Each stream keeps a worker, so a new one ends the oldest.
TEST(LiveFeedStream, ANewStreamEndsTheOldest) {
    LiveFeedStream older(1h);
    ASSERT_TRUE(older.next());
    LiveFeedStream newer(1h);
    EXPECT_FALSE(older.next());
    EXPECT_TRUE(newer.next());
}

TEST(LiveFeedStream, NowIsBoundedAndCarriesTheNewestLine) {
    test::FakeClock clock;
    trackers::reset_cuts();
    EXPECT_EQ(feed_now(12), Json({{"ok", true}, {"now", Json::array()}, {"line", ""}}));
    for (int i = 0; i < 30; ++i) {
        trackers::note_cut("dns_block", "host" + std::to_string(i) + ".example", "tracker",
                           Json::object());
        clock.advance(3);  // past the fold window
    }
    const Json now = feed_now(100);
    EXPECT_EQ(now["now"].size(), trackers::FEED_KEEP);
    EXPECT_EQ(now["line"], now["now"][0]["line"]);
    EXPECT_FALSE(now["line"].get<std::string>().empty());
}

}  // namespace
}  // namespace kiv::dashboard
