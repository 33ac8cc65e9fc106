// The slow lane: jobs run one at a time on its own thread, a flood asked for while one runs
// becomes the newest job alone, and the lane's end waits for what runs and what waits.
#include "dashboard/slow_lane.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv::dashboard {
namespace {

TEST(SlowLane, AFloodWhileAJobRunsBecomesTheNewestJobAndTheEndWaitsForIt) {
    std::mutex mutex;
    std::vector<std::string> ran;
    std::vector<std::thread::id> threads;
    const auto note = [&](std::string name) {
        std::lock_guard held(mutex);
        ran.push_back(std::move(name));
        threads.push_back(std::this_thread::get_id());
    };
    std::promise<void> started;
    std::promise<void> release;
    std::uint64_t replaced = 0;
    {
        SlowLane lane("kiv-test-lane");
        lane.post([&] {
            started.set_value();
            release.get_future().wait();
            note("first");
        });
        started.get_future().wait();
        for (const char* name : {"second", "third", "fourth"})
            lane.post([&note, name] { note(name); });
        replaced = lane.replaced();
        release.set_value();
    }
    EXPECT_EQ(replaced, 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "fourth"}));
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], threads[1]) << "one thread of its own";
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

}  // namespace
}  // namespace kiv::dashboard
