#include "core/net/fetch_budget.h"

#include <vector>

#include <gtest/gtest.h>

namespace kiv::net {
namespace {

TEST(FetchBudget, StartsFortyInASlidingMinute) {
    FetchBudget budget;
    const double t0 = 1000.0;
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(budget.try_start(t0 + i * 0.5));
    EXPECT_FALSE(budget.try_start(t0 + 59.9));
    EXPECT_FALSE(budget.try_start(t0 + 59.9));  // refusals are not counted
    EXPECT_TRUE(budget.try_start(t0 + 60.0));   // the first start has left the window
    EXPECT_FALSE(budget.try_start(t0 + 60.1));
    EXPECT_TRUE(budget.try_start(t0 + 60.5));
}

TEST(FetchBudget, HoldsAtMostEightInFlight) {
    FetchBudget budget;
    std::vector<FetchBudget::Ticket> held;
    for (int i = 0; i < FETCHES_IN_FLIGHT; ++i) {
        held.push_back(budget.try_start(1.0));
        EXPECT_TRUE(held.back());
    }
    EXPECT_FALSE(budget.try_start(1.0));
    held.pop_back();
    EXPECT_TRUE(budget.try_start(1.0));  // ends at once, freeing its place again
    EXPECT_TRUE(budget.try_start(1.0));
}

}  // namespace
}  // namespace kiv::net
