// The feed's sensor status read: the answer of a read that finishes, nothing in use from one
// that is stuck, from one that fails, and while the stuck one still runs (no second thread
// starts beside it). The stuck read is released by the test, never waited out.
#include "core/moment/hold/sensor_read.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace kiv::moment {
namespace {

using namespace std::chrono_literals;

tissue::DeviceStatus one_camera() {
    tissue::DeviceStatus status;
    status.ok = true;
    status.in_use = {{.id = "zoom", .name = "Zoom", .in_use = true, .label = "camera"}};
    return status;
}

TEST(SensorRead, GivesTheReadsAnswerAndNothingInUseWhenTheReadFailsOrIsStuck) {
    EXPECT_EQ(read_sensor_status(10s, one_camera).in_use.size(), 1u);
    const tissue::DeviceStatus failed =
        read_sensor_status(10s, []() -> tissue::DeviceStatus { throw std::runtime_error("gone"); });
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.in_use.empty());

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> stuck_reads{0};
    const auto stuck = [&, released] {
        ++stuck_reads;
        released.wait();
        return one_camera();
    };
    // The failed read may still be ending, and then no other read starts: ask until the stuck
    // one runs. Each ask gives nothing in use at once.
    for (int i = 0; i < 60'000 && stuck_reads == 0; ++i) {
        EXPECT_TRUE(read_sensor_status(1ms, stuck).in_use.empty());
        if (stuck_reads == 0) std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(stuck_reads.load(), 1);
    // The stuck read still runs: a second caller gets nothing at once and starts no other read.
    EXPECT_TRUE(read_sensor_status(10s, one_camera).in_use.empty());
    release.set_value();
    // Once it ended, reads go on (it clears its mark before it answers, but it answers a caller
    // that gave up, so the next read may still find it ending: ask until one is served).
    tissue::DeviceStatus after;
    for (int i = 0; i < 60'000 && after.in_use.empty(); ++i) {
        after = read_sensor_status(10s, one_camera);
        if (after.in_use.empty()) std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(after.in_use.size(), 1u);
    EXPECT_EQ(stuck_reads.load(), 1);
}

}  // namespace
}  // namespace kiv::moment
