// A pool drain with a bound a second takes no more jobs in one second than the bound, drops and
// counts the rest, and takes jobs again once the second is over.
#include "core/engine/pool_drain.h"

#include <atomic>

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace kiv::core {
namespace {

TEST(PoolDrain, TakesAtMostItsJobsASecondAndAgainInTheNext) {
    test::FakeClock clock;
    asio::thread_pool pool(2);
    std::atomic<int> ran{0};
    PoolDrain drain(pool.get_executor(), 64, 2, "counting", 3);
    const auto job = [&ran] { ran.fetch_add(1); };

    int taken = 0;
    for (int i = 0; i < 5; ++i) taken += drain.post(job) ? 1 : 0;
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(drain.dropped(), 2);

    clock.advance(1.1);
    EXPECT_TRUE(drain.post(job));
    pool.join();
    EXPECT_EQ(ran.load(), 4);
    EXPECT_EQ(drain.dropped(), 2);
}

}  // namespace
}  // namespace kiv::core
