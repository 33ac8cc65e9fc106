// GET /api/hold/feed through the route table with a real event store: the asked limit as the
// tray and the pages send it, and every text that is no positive whole number read as the
// default, so no limit reads every event.
#include "dashboard/hold_feed_routes.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/moment/intake/hold_engine.h"
#include "core/persist/event_store_support.h"
#include "dashboard/api_parts.h"
#include "support/fake_clock.h"

namespace kiv::dashboard {
namespace {

// Requests go straight from the route table to the handler, with no server or token between them.
// SetUp binds a store and an empty config as the process-wide parts before the route is added, and
// TearDown unbinds them before closing the store. The helper turns query pairs into a parsed feed,
// which the table of limits then measures by its row count.
class HoldFeedRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = std::shared_ptr<persist::EventStore>(test::open_store());
        ASSERT_TRUE(store_);
        ApiParts parts;
        parts.config = std::make_shared<const core::EngineConfig>(Json::object());
        parts.store = store_;
        bind_parts(std::move(parts));
        add_hold_feed_routes(table_);
        moment::set_quiet_mode("normal");
    }
    void TearDown() override {
        bind_parts({});
        // TearDown also runs when SetUp stopped at its assertion, so the store may be null here.
        if (store_) store_->close().get();
    }

    Json feed(std::vector<std::pair<std::string, std::string>> query) {
        const RouteTable::Match match = table_.find("GET", "/api/hold/feed");
        EXPECT_EQ(match.found, RouteTable::Found::route);
        // EXPECT does not stop the function, so this return keeps a missing route from
        // dereferencing its handler.
        if (match.found != RouteTable::Found::route) return {};
        ApiRequest request{.method = "GET", .path = "/api/hold/feed", .query = std::move(query)};
        const ApiReply reply = (*match.handler)(request);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return parse_json(reply.body).value_or(Json());
    }

    test::FakeClock clock_{test::NOON};
    std::shared_ptr<persist::EventStore> store_;
    RouteTable table_;
};

TEST_F(HoldFeedRoutes, TheAskedLimitIsClampedAndAnythingElseReadsTheDefault) {
    // 220 events exceed the largest answer of 200, so "201" giving 200 rows shows the clamp and
    // not a shortage of events.
    for (int i = 0; i < 220; ++i)
        store_->offer("dns_block", "t" + std::to_string(i) + ".example", "tracker");
    // Offered events are queued, so the flush is awaited before the feed is counted.
    store_->flush().get();
    struct Case {
        const char* limit;  // none: not asked
        std::size_t rows;
    };
    // Too large and unreadable differ: "201" is clamped to 200, but the twenty-digit number does
    // not fit 64 bits and falls back to 40.
    const Case cases[] = {{nullptr, 40}, {"5", 5},     {" 8 ", 8},
                          {"0", 40},     {"-3", 40},   {"-99999999999999999999", 40},
                          {"abc", 40},   {"2.5", 40},  {"", 40},
                          {"200", 200},  {"201", 200}, {"99999999999999999999", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit ? c.limit : "none");
        std::vector<std::pair<std::string, std::string>> query;
        if (c.limit) query.emplace_back("limit", c.limit);
        const Json answer = feed(std::move(query));
        EXPECT_EQ(answer["ok"], true);
        EXPECT_EQ(answer["items"].size(), c.rows);
        EXPECT_EQ(answer["pulse"]["state"], "clear");
    }
}

}  // namespace
}  // namespace kiv::dashboard
