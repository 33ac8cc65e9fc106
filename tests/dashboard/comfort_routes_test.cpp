// Ease's routes through a route table over a real event store and the real state file: the
// while-away summary counts a week of stored events in full, the fixable blocks list each host
// once, and the routes refuse what the table says.
#include "dashboard/comfort_routes.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/act/while_away.h"
#include "core/persist/event_store.h"
#include "core/trackers/verdict/comfort.h"
#include "core/voice/kiv_voice_tray.h"
#include "dashboard/api_parts.h"
#include "support/fake_clock.h"

namespace kiv::dashboard {
namespace {

// Status 0 means that no route was found and no handler ran.
struct Answer {
    int status = 0;
    Json body;
};

// Calls the handlers directly through the route table, with no server or socket between. Only the
// event store is bound as a part; the approve case below expects 503 in this setup.
class ComfortRoutes : public testing::Test {
protected:
    void SetUp() override {
        add_comfort_routes(table_);
        store_ = std::make_shared<persist::EventStore>(14, 3600.0, 2000, 1000);
        // The store works through futures, so get() waits until it is connected before a test can
        // log to it.
        ASSERT_TRUE(store_->connect().get());
        bind_parts({.store = store_});
    }
    void TearDown() override {
        // Unbound before closing, so that the routes no longer hold a store that is shut.
        bind_parts({});
        store_->close().get();
    }

    Answer send(const std::string& method, const std::string& path, const Json& body = nullptr,
                std::map<std::string, std::string> query = {}) const {
        const RouteTable::Match match = table_.find(method, path);
        EXPECT_EQ(match.found, RouteTable::Found::route) << path;
        // The expectation above doesn't stop the test, so this return keeps a missing handler from
        // being called.
        if (match.found != RouteTable::Found::route) return {};
        ApiRequest request;
        request.method = method;
        request.path = path;
        request.with_token = true;
        for (auto& [key, value] : query) request.query.emplace_back(key, value);
        // A null body is sent as no body at all; dumping it would send the text "null".
        if (!body.is_null()) request.body = body.dump();
        const ApiReply reply = (*match.handler)(request);
        // A reply that isn't JSON becomes null here, and the status is still reported.
        return {reply.status, parse_json(reply.body).value_or(Json())};
    }

    // A stored event `ago` seconds before the clock's now.
    void store(const char* type, const std::string& domain, const char* category, double ago) {
        const double at = clock_.now();
        // Moves the clock back only for the call, so an event's age is always counted from the
        // same now. Events can be logged in any order of age.
        clock_.set(at - ago);
        store_->log_event(type, domain, category, "127.0.0.1", Json::object());
        clock_.set(at);
    }

    test::FakeClock clock_;
    RouteTable table_;
    std::shared_ptr<persist::EventStore> store_;
};

// The window runs from the last summary, held to 5 minutes .. 7 days; the first one counts an hour.
TEST_F(ComfortRoutes, TheAwayWindowRunsFromTheLastSummary) {
    // The steps build on each other, as every request records its own time as the last summary.
    // The first has none before it and gets 3600; after 10 seconds the window is raised to 300;
    // 600 passes unchanged; 30 days, 2592000 seconds, are cut to 604800.
    const struct {
        double wait;
        int window;
    } steps[] = {{0, 3600}, {10, 300}, {600, 600}, {30 * 86400.0, 604800}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.wait);
        clock_.advance(step.wait);
        const Answer away = send("GET", "/api/comfort/away");
        ASSERT_EQ(away.status, 200);
        EXPECT_EQ(away.body["window_seconds"], step.window);
        EXPECT_EQ(act::last_opened_at(), clock_.now());
    }
}

// A week with far more than 200 events: every block in the window counts, and only those.
TEST_F(ComfortRoutes, AWeekOfEventsCountsEveryBlockAndTheTopHost) {
    // These 300 allowed events are 100 to 399 seconds old, newer than the tracker blocks at
    // 200000. A summary that read only the latest 200 events would miss those blocks.
    for (int i = 0; i < 300; ++i)
        store("dns_allow", "fine" + std::to_string(i) + ".example", "browse", 100 + i);
    for (int i = 0; i < 3; ++i) store("dns_block", "top.example", "tracker", 200000 + i * 5);
    for (int i = 0; i < 2; ++i) store("dns_block", "other.example", "ad", 300 + i * 5);
    // At 500000 seconds this lies within the 604800 of the week; the malware block at 700000 lies
    // outside, which leaves one unsafe stop.
    store("dns_block", "bad.example", "malware", 500000);
    // This block counts twice, as a money signal and among the trackers stopped. The hold_pause
    // after it is only a money signal, hence 2 and 6.
    store("proxy_block", "pay.example", "money", 50);
    store("hold_pause", "shop.example", "money", 60);
    store("dns_block", "old.example", "malware", 700000);
    // Waits until the logged events are written, so that the summary can read them all.
    store_->flush().get();
    const act::AwaySummary week = act::while_you_were_away(store_.get(), clock_.now() - 604800.0);
    EXPECT_EQ(week.unsafe_stopped, 1);
    EXPECT_EQ(week.trackers_stopped, 6);  // 3 + 2 + the money block
    EXPECT_EQ(week.money_signals, 2);
    EXPECT_EQ(week.top_host, "top.example");
    EXPECT_EQ(week.line,
              voice::away_line({.money = 2, .malware = 1, .trackers = 6, .top = "top.example"}));
    EXPECT_GT(act::last_opened_at(), 0);
}

TEST_F(ComfortRoutes, RecentBlocksListEachHostOnceWithinTheirLimit) {
    // Ages run from 100 down to 71 seconds, so h29 is the newest of the thirty.
    for (int i = 0; i < 30; ++i)
        store("dns_block", "h" + std::to_string(i) + ".example", "tracker", 100 - i);
    // Capitals and the final dot are folded away, so this joins h29.example instead of adding a
    // row.
    store("dns_block", "H29.Example.", "tracker", 0);  // the newest, already listed below
    // Logged last and at the same clock time, yet the first row must still be h29.example: the
    // miner host may not lead this list.
    store("dns_block", "bad.example", "miner", 0);
    store_->flush().get();
    // A limit of 0 gives 12 rows, 100 is held to 24 although more hosts are stored, and 3 is taken
    // as it is.
    const struct {
        const char* limit;
        std::size_t rows;
    } cases[] = {{"0", 12}, {"100", 24}, {"3", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const Answer answer =
            send("GET", "/api/comfort/recent-blocks", nullptr, {{"limit", c.limit}});
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body["blocks"].size(), c.rows);
        EXPECT_EQ(answer.body["blocks"][0]["domain"], "h29.example");
    }
}

TEST_F(ComfortRoutes, RefusalsAndTheSofteningWithoutABody) {
    // Blanks get past the check of the body and are refused by the route with 400, while an empty
    // text already fails the body check with 422.
    EXPECT_EQ(send("POST", "/api/comfort/never-starve", Json{{"domain", "   "}}).status, 400);
    EXPECT_EQ(send("POST", "/api/comfort/never-starve", Json{{"domain", ""}}).status, 422);
    EXPECT_EQ(send("POST", "/api/comfort/approve", Json{{"domain", "shop.example"}}).status, 503);
    // Asked before anything in this test has been softened.
    EXPECT_EQ(send("POST", "/api/comfort/ease-last").status, 404);

    // Without a body the softening lasts 15 minutes. It stays in force until the restore below, so
    // the steps can't be reordered.
    const Answer soft = send("POST", "/api/comfort/something-wrong");
    ASSERT_EQ(soft.status, 200) << soft.body.dump();
    EXPECT_EQ(soft.body["minutes"], 15);
    EXPECT_TRUE(soft.body["softened"].get<bool>());
    EXPECT_TRUE(soft.body["recent_blocks"].is_array());

    // The name is trimmed and lowercased before it is kept, so the lookup finds it as
    // shop.example.
    const Answer kept =
        send("POST", "/api/comfort/never-starve", Json{{"domain", " Shop.Example "}});
    ASSERT_EQ(kept.status, 200);
    EXPECT_EQ(kept.body["never_starve"], true);
    EXPECT_TRUE(trackers::is_never_starved("shop.example"));
    const Answer restored = send("POST", "/api/comfort/restore");
    EXPECT_EQ(restored.body["line"], std::string(trackers::RESTORE_LINE));
    EXPECT_FALSE(send("GET", "/api/comfort/status").body["softened"].get<bool>());
}

}  // namespace
}  // namespace kiv::dashboard
