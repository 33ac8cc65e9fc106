// The window as it survives a restart: the stored form of `moment_ring`, what hydration keeps
// and skips, and the coalesced writes on an executor.
#include "core/moment/score/moment_ring.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/moment/score/rush_probe.h"
#include "core/persist/app_state.h"
#include "support/fake_clock.h"
#include "support/json_keys.h"

namespace kiv::moment {
namespace {

using Strings = std::vector<std::string>;

// Passing nullptr as `points` makes a null Json, and the key is then left out altogether, so a
// test can tell an entry without points from one that stores 0.
Json stored_event(double at, const char* domain, Json points) {
    Json entry = {{"at", at},       {"kind", "host"},   {"domain", domain},   {"reason", "gift"},
                  {"rail", "gift"}, {"stage", "money"}, {"first_seen", true}, {"habit_dampen", 0}};
    if (!points.is_null()) entry["points"] = points;
    return entry;
}

class Ring : public ::testing::Test {
protected:
    void SetUp() override {
        use_rush_probe([] { return false; });
    }
    void TearDown() override {
        use_rush_probe(nullptr);
        // The coalescing test installs an executor that holds a reference to its local vector, so
        // it has to be gone before the next test records a sign.
        use_ring_executor(nullptr);
    }
    test::FakeClock clock;
};

TEST_F(Ring, EachAddedSignWritesTheNewest64InTheStoredKeyOrder) {
    // The clock stands still, so 70 different hosts are needed: repeats of one host would be
    // merged as duplicates. Keeping 64 of 70 drops h0 to h5.
    for (int i = 0; i < 70; ++i)
        record_signal("host", "h" + std::to_string(i) + ".example", "gift");
    const Json ring = persist::get(persist::state::MOMENT_RING);
    ASSERT_EQ(ring.size(), 64u);
    EXPECT_EQ(test::keys_of(ring[0]), (Strings{"at", "kind", "domain", "reason", "rail", "stage",
                                               "points", "first_seen", "habit_dampen"}));
    EXPECT_EQ(ring[0]["domain"], "h6.example");
    EXPECT_EQ(ring[63]["domain"], "h69.example");
    EXPECT_EQ(ring[0]["points"], 59);
    EXPECT_TRUE(ring[0]["at"].is_number_float());
}

TEST_F(Ring, HydrationSkipsOldEntriesReadsZeroPointsAsFourAndStopsAtABadEntry) {
    const double t = clock.now();
    // The entry at exactly 480 s is still inside the window while the one at 600 s is out. A valid
    // entry follows the malformed one on purpose: its absence from the result shows that reading
    // stops there instead of skipping ahead.
    persist::patch(persist::state::MOMENT_RING,
                   Json::array({stored_event(t - 600, "old.example", 50),
                                stored_event(t - 480, "edge.example", 0),
                                stored_event(t - 10, "new.example", nullptr), Json("not an event"),
                                stored_event(t - 5, "after.example", 40)}));
    sync_familiar_from_state();
    const MomentSnapshot snap = compute_score();
    EXPECT_EQ(snap.event_count, 2);
    Strings domains;
    // Both events hold 4 points, and the older one comes first. A ranking by decayed points would
    // put new.example ahead.
    for (const WinningEvent& event : snap.winning) domains.push_back(event.domain);
    EXPECT_EQ(domains, (Strings{"edge.example", "new.example"}));
    // 4 at 480 s counts a quarter, 4 at 10 s nearly whole.
    EXPECT_EQ(snap.score, 5);
}

TEST_F(Ring, AMalformedRingGivesAnEmptyWindowAndHydrationNeverFillsAWindowTwice) {
    for (const Json& bad : {Json("text"), Json::object(), Json::array({Json::array()})}) {
        EXPECT_TRUE(ring_events(bad, clock.now()).empty());
    }
    // One wrongly typed field discards the entry, whereas the next case leaves the domain out
    // entirely and the entry is accepted.
    const Json hostile = Json::array({{{"at", clock.now()}, {"points", 1e12}, {"domain", 7}}});
    EXPECT_TRUE(ring_events(hostile, clock.now()).empty()) << "a number is not a domain";
    const std::vector<MomentEvent> huge =
        ring_events(Json::array({{{"at", clock.now()}, {"points", 1e12}}}), clock.now());
    ASSERT_EQ(huge.size(), 1u);
    // The stored 1e12 does not fit an int, so it has to be limited to 100 rather than simply
    // converted.
    EXPECT_EQ(huge[0].points, 100);

    record_signal("host", "a.example", "gift");
    // The state now names only b.example while the window holds a.example. A hydration that merged
    // the two would count 2 events.
    persist::patch(persist::state::MOMENT_RING,
                   Json::array({stored_event(clock.now(), "b.example", 40)}));
    hydrate_ring_from_state();
    EXPECT_EQ(compute_score().event_count, 1) << "a window with events is not refilled";
}

TEST_F(Ring, WritesAskedForWhileOneWaitsJoinItAndStoreTheWindowAsItIsThen) {
    std::vector<std::function<void()>> jobs;
    // The executor only collects the jobs, so the test decides when a write happens.
    use_ring_executor([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
    record_signal("host", "a.example", "gift");
    record_signal("host", "b.example", "wire");
    record_signal("host", "c.example", "crypto");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(persist::get(persist::state::MOMENT_RING), Json::array())
        << "nothing is written on the caller";
    // The job was queued at the first sign but stores all three, because it reads the window when
    // it runs.
    jobs.front()();
    EXPECT_EQ(persist::get(persist::state::MOMENT_RING).size(), 3u);

    // The first job has finished, so this change cannot join it and queues a second one, which
    // stores 3 - 1 = 2 events.
    cool_events("b.example");
    ASSERT_EQ(jobs.size(), 2u);
    jobs.back()();
    EXPECT_EQ(persist::get(persist::state::MOMENT_RING).size(), 2u);
}

}  // namespace
}  // namespace kiv::moment
