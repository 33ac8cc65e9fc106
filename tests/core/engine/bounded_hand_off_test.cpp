// The bounded hand-off: jobs beyond the bound are dropped and counted, a job's failure stays
// inside it, and a finished job gives its place back.
#include "core/engine/bounded_hand_off.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace kiv::core {
namespace {

TEST(BoundedHandOff, JobsBeyondTheBoundDropAndFinishedOnesGiveTheirPlaceBack) {
    asio::io_context target;  // runs its jobs only when the test runs it
    BoundedHandOff hand_off(target.get_executor(), 2);
    int ran = 0;
    EXPECT_TRUE(hand_off.post([&ran] { ++ran; }));
    EXPECT_TRUE(hand_off.post([&ran] {
        ++ran;
        throw std::runtime_error("job broke");
    }));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(hand_off.post([&ran] { ++ran; }));
    EXPECT_EQ(hand_off.dropped(), 3);

    target.run();
    EXPECT_EQ(ran, 2);
    target.restart();
    EXPECT_TRUE(hand_off.post([&ran] { ++ran; }));
    EXPECT_TRUE(hand_off.post([&ran] { ++ran; }));
    EXPECT_FALSE(hand_off.post([&ran] { ++ran; }));
    target.run();
    EXPECT_EQ(ran, 4);
    EXPECT_EQ(hand_off.dropped(), 4);
}

}  // namespace
}  // namespace kiv::core
