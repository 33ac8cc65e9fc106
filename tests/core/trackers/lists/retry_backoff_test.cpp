// The retry waits of a refresh loop for periods on either side of the first retry.
#include "core/trackers/lists/retry_backoff.h"

#include <vector>

#include <gtest/gtest.h>

namespace kiv::trackers {
namespace {

TEST(RetryBackoff, DoublesFromTheFirstRetryUpToThePeriodAndStartsOverAfterASuccess) {
    struct Case {
        const char* what;
        double period;
        std::vector<bool> runs;  // every list came, run by run
        std::vector<double> waits;
    };
    const std::vector<Case> cases = {
        {"an hour",
         3600,
         {false, false, false, false, false, true, false},
         {300, 600, 1200, 2400, 3600, 3600, 300}},
        {"a period under the first retry", 240, {false, false, true}, {240, 240, 240}},
        {"only successes", 7200, {true, true}, {7200, 7200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RetryBackoff backoff(c.period);
        EXPECT_EQ(backoff.period(), c.period);
        std::vector<double> waits;
        for (const bool all_came : c.runs) waits.push_back(backoff.after_run(all_came));
        EXPECT_EQ(waits, c.waits);
    }
}

}  // namespace
}  // namespace kiv::trackers
