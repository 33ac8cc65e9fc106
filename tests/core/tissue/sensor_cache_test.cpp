// The live probe's and the full read's caches, on the fake clock: how long each answer lives,
// when a full read is made for the device watch, and how one cache fills the other.
#include "core/tissue/sensor_cache.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace kiv::tissue {
namespace {

// Drives the sensor cache with a counting source: its probe answers yes or no, its read returns
// the rows in use, and each bumps its own counter, so a test can tell a cached answer from a new
// one. The tests change the source, move the fake clock and ask again. The cache's callbacks hold
// a pointer to the source, so the source must outlive the cache and stay where it is.
struct Counted {
    bool live = false;
    std::vector<SensorUseRow> rows;
    int probes = 0;
    int reads = 0;

    SensorCache cache() {
        return SensorCache([this] { return ++probes, live; },
                           [this] {
                               ++reads;
                               return DeviceStatus{.ok = true, .in_use = rows};
                           });
    }
};

SensorUseRow use(std::string id) { return {.id = std::move(id), .in_use = true}; }

TEST(SensorCache, AQuietProbeLivesTwoSecondsAndOneInARushOrWhileLiveOne) {
    // A quiet answer is still held at 1.5 seconds and gone at 2.5. In a rush, or when the answer
    // was live, it is gone by 1.5, though a live one still holds at 0.5.
    const struct {
        bool rush;
        bool live;
        double gap;
        int probes;
    } cases[] = {
        {false, false, 1.5, 1}, {false, false, 2.5, 2}, {true, false, 1.5, 2},
        {false, true, 1.5, 2},  {false, true, 0.5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "rush " << c.rush << " live " << c.live << " gap " << c.gap);
        test::FakeClock clock;
        Counted source{.live = c.live};
        SensorCache cache = source.cache();
        EXPECT_EQ(cache.live_probe_cached(c.rush), c.live);
        clock.advance(c.gap);
        EXPECT_EQ(cache.live_probe_cached(c.rush), c.live);
        EXPECT_EQ(source.probes, c.probes);
        EXPECT_EQ(source.reads, 0) << "a probe never makes a full read";
    }
}

TEST(SensorCache, TheWatchGetsAFreshReadOnceAUseStartsAndEverySecondWhileLive) {
    test::FakeClock clock;
    Counted source;
    SensorCache cache = source.cache();
    EXPECT_TRUE(cache.in_use_for_watch(false).empty());
    EXPECT_EQ(source.reads, 0);

    source.live = true;
    source.rows = {use("zoom")};
    clock.advance(2.5);
    ASSERT_EQ(cache.in_use_for_watch(false).size(), 1u) << "not the quiet probe's empty rows";
    EXPECT_EQ(source.reads, 1);
    clock.advance(0.5);
    EXPECT_EQ(cache.in_use_for_watch(false).size(), 1u);
    EXPECT_EQ(source.reads, 1);

    source.rows = {use("zoom"), use("teams")};
    // 0.5 + 0.7 makes 1.2 seconds since the last read, past the one second that a live answer
    // lasts.
    clock.advance(0.7);
    EXPECT_EQ(cache.in_use_for_watch(false).size(), 2u) << "the second app joins";
    EXPECT_EQ(source.reads, 2);
}

TEST(SensorCache, TheCachedStatusFillsTheProbeAndInvalidateDropsBoth) {
    test::FakeClock clock;
    Counted source{.live = false, .rows = {use("zoom")}};
    SensorCache cache = source.cache();
    EXPECT_EQ(cache.get_status_cached().in_use.size(), 1u);
    EXPECT_EQ(cache.get_status_cached().in_use.size(), 1u);
    EXPECT_EQ(source.reads, 1);
    // The probe itself would say false here, so a true can only come from the rows of the read.
    EXPECT_TRUE(cache.live_probe_cached(false)) << "answered by the read";
    EXPECT_EQ(source.probes, 0);

    cache.invalidate();
    EXPECT_FALSE(cache.live_probe_cached(false));
    EXPECT_EQ(source.probes, 1);
    // The probe just made can't stand in for a full status, so this takes a second read.
    cache.get_status_cached();
    EXPECT_EQ(source.reads, 2);
    clock.advance(1.5);
    cache.get_status_cached();
    EXPECT_EQ(source.reads, 3);
}

}  // namespace
}  // namespace kiv::tissue
