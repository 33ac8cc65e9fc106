#include "common/log_throttle.h"

#include <optional>

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace kiv {
namespace {

TEST(LogThrottle, OneLineAGapWithTheCountSinceTheLast) {
    struct Step {
        double at;  // seconds after the start
        std::optional<long long> line;
    };
    const Step steps[] = {
        {0, 1},              // the first occurrence is reported at once
        {0, std::nullopt},   // then counted
        {30, std::nullopt},  //
        {59.9, std::nullopt},
        {60, 4},  // a gap after the last line: this one and the three counted
        {61, std::nullopt},
        {300, 2},  // a long quiet spell reports what little came
        {250, 1},  // a clock set back does not hold the next line back
        {250.5, std::nullopt},
    };
    test::FakeClock clock(1000);
    LogThrottle throttle(60);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        clock.set(1000 + step.at);
        EXPECT_EQ(throttle.note(), step.line);
    }
}

}  // namespace
}  // namespace kiv
