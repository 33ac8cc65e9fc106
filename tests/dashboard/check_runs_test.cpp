// The dashboard's on-demand Checks: a second ask for a running host joins it instead of starting
// another, an ask gives up at its deadline while the Check goes on (counted), and beyond the
// bound a new host is refused at once, overrunning Checks included.
#include "dashboard/check_runs.h"

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::dashboard {
namespace {

using namespace std::chrono_literals;

// A Check that runs until the test lets it end.
struct HeldCheck {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> started{0};

    CheckRuns::Job job(std::string domain) {
        return [this, domain] {
            ++started;
            gate.wait();
            return std::optional<check::CheckCard>(check::CheckCard{.domain = domain});
        };
    }
};

void wait_idle(const CheckRuns& runs) {
    for (int i = 0; i < 100000 && runs.running() > 0; ++i) std::this_thread::yield();
    ASSERT_EQ(runs.running(), 0u);
}

TEST(CheckRuns, OneCheckPerHostADeadlineAndABound) {
    CheckRuns runs(2);
    HeldCheck held;
    // Two asks for one host at once: one Check runs, both get its card.
    std::vector<std::future<CheckRunAnswer>> asks;
    for (int i = 0; i < 2; ++i) {
        asks.push_back(std::async(std::launch::async, [&] {
            return runs.run("shop.example.com", held.job("shop.example.com"), 1h);
        }));
    }
    // The second ask must be inside before the Check ends, or it would start one of its own.
    for (int i = 0; i < 1000000 && (held.started.load() == 0 || runs.joined() == 0); ++i)
        std::this_thread::yield();
    ASSERT_EQ(runs.joined(), 1u);
    // An ask that cannot wait long gives up and is counted; its Check goes on.
    const CheckRunAnswer hurried = runs.run("late.example.com", held.job("late.example.com"), 0ms);
    EXPECT_TRUE(hurried.timed_out);
    EXPECT_FALSE(hurried.card);
    EXPECT_EQ(runs.overran(), 1u);
    // Both slots are taken (one overrunning): a third host is refused at once.
    const CheckRunAnswer third = runs.run("third.example.com", held.job("third.example.com"), 1h);
    EXPECT_TRUE(third.refused);
    EXPECT_EQ(runs.refused(), 1u);

    held.release.set_value();
    for (auto& ask : asks) {
        const CheckRunAnswer answer = ask.get();
        ASSERT_TRUE(answer.card);
        EXPECT_EQ(answer.card->domain, "shop.example.com");
    }
    wait_idle(runs);
    EXPECT_EQ(held.started.load(), 2);  // shop once, late once; third never
    const CheckRunAnswer again = runs.run("third.example.com", held.job("third.example.com"), 1h);
    ASSERT_TRUE(again.card);
    EXPECT_EQ(again.card->domain, "third.example.com");
}

}  // namespace
}  // namespace kiv::dashboard
