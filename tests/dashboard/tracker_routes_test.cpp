// The Trackers card's routes through a route table, with a real event store on the test's own
// SQLite file, the real live feed and the registry stand-in.
#include "dashboard/tracker_routes.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/persist/event_store_support.h"
#include "core/trackers/feed/live_feed.h"
#include "dashboard/api_parts.h"
#include "support/fake_clock.h"

namespace kiv::dashboard {
namespace {

using test::NOON;

// Runs the card's routes in process: bind() hands the handlers their parts, and call() finds a
// handler in the table and runs it directly, so no server or socket is involved.
class TrackerRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        test::use_utc();
        // The noted cuts live outside the fixture, so one left by an earlier test would show up in
        // this test's "now" list.
        trackers::reset_cuts();
        store_ = std::shared_ptr<persist::EventStore>(test::open_store(3650));
        ASSERT_TRUE(store_);
        bind(true);
        add_tracker_routes(table_);
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp stopped it early, so the store can be
        // null here. The get() waits until the close has finished.
        if (store_) store_->close().get();
    }

    // With false, the bound parts hold a null store while store_ itself stays open, so TearDown
    // still closes it.
    void bind(bool with_store) {
        ApiParts parts;
        parts.config = std::make_shared<const core::EngineConfig>(Json::object());
        if (with_store) parts.store = store_;
        bind_parts(std::move(parts));
    }

    Json call(const std::string& method, const std::string& path) {
        const RouteTable::Match match = table_.find(method, path);
        EXPECT_EQ(match.found, RouteTable::Found::route) << path;
        // EXPECT_EQ records the failure but does not leave the function, so this return keeps the
        // handler of a missing route from being dereferenced.
        if (match.found != RouteTable::Found::route) return Json();
        ApiRequest request;
        request.method = method;
        request.path = path;
        const ApiReply reply = (*match.handler)(request);
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return parse_json(reply.body).value_or(Json());
    }

    // The person's own lines in the history, newest first.
    std::vector<std::string> person_lines() {
        std::vector<std::string> lines;
        for (const auto& row : store_->get_recent_activities({.limit = 50}).get())
            if (row.type == persist::PERSON_CHANGE_TYPE)
                lines.push_back(row.details.value("soft_line", ""));
        return lines;
    }

    // Declared before store_ because members are destroyed in reverse order: the clock is in place
    // before SetUp opens the store and outlives the fixture's hold on it.
    test::FakeClock clock_{NOON};
    std::shared_ptr<persist::EventStore> store_;
    RouteTable table_;
};

// The store's timers are an hour apart here, so only the read itself can have written the row.
TEST_F(TrackerRoutes, TheCardCountsABlockOfAMomentAgo) {
    store_->offer("dns_block", "doubleclick.net", "tracker");
    ASSERT_EQ(store_->queued(), 1u);
    const Json card = call("GET", "/api/trackers");
    EXPECT_EQ(card["today_hits"], 1) << card.dump();
    EXPECT_EQ(card["hosts"][0]["domain"], "doubleclick.net");
    EXPECT_FALSE(card.contains("cleared"));
}

TEST_F(TrackerRoutes, ClearingAnswersTheCountAndWritesThePersonsLineOnlyWhenItTookSomething) {
    for (const char* host : {"doubleclick.net", "criteo.com", "adnxs.com"})
        store_->offer("dns_block", host, "tracker");
    // A block that is not a tracker. Four rows are offered in all, yet the clear-off below must
    // answer 3.
    store_->offer("dns_block", "evil.example", "malware");
    // Puts an entry in the live feed, so that the empty "now" after the clear-off shows something
    // was removed.
    ASSERT_TRUE(trackers::note_cut("dns_block", "doubleclick.net", "tracker", Json::object()));

    const Json cleared = call("POST", "/api/trackers/clear");
    EXPECT_EQ(cleared["cleared"], 3) << cleared.dump();
    EXPECT_EQ(cleared["today_hits"], 0);
    EXPECT_EQ(cleared["now"], Json::array());
    EXPECT_EQ(person_lines(),
              (std::vector<std::string>{"You cleared the tracker trail off this PC (3)."}));
    EXPECT_EQ(call("GET", "/api/trackers")["today_hits"], 0);

    clock_.advance(60);  // past the repeat window: a second clear-off is a row of its own
    const Json again = call("POST", "/api/trackers/clear");
    EXPECT_EQ(again["cleared"], 0);
    // The one line is still that of the first clear-off: a clear-off that took 0 rows writes none.
    EXPECT_EQ(person_lines().size(), 1u);
}

TEST_F(TrackerRoutes, WithoutAStoreTheCardReadsZerosAndTheClearOffStillEmptiesTheFeed) {
    bind(false);
    // Without a store this cut can reach the card only through the live feed, so "now" holds one
    // entry while today_hits stays 0.
    ASSERT_TRUE(trackers::note_cut("dns_block", "doubleclick.net", "tracker", Json::object()));
    const Json card = call("GET", "/api/trackers");
    EXPECT_EQ(card["today_hits"], 0);
    EXPECT_EQ(card["now"].size(), 1u);
    const Json cleared = call("POST", "/api/trackers/clear");
    // The answer counts stored rows, not feed entries: it is 0 although the feed goes from one
    // entry to none.
    EXPECT_EQ(cleared["cleared"], 0);
    EXPECT_EQ(cleared["now"], Json::array());
}

}  // namespace
}  // namespace kiv::dashboard
