// The intake's repeat gate on the test clock: held back while waiting, for the window after it
// ran, and let through again once the window has passed; a full memory forgets the oldest key.
#include "core/engine/intake_repeats.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace kiv::core {
namespace {

TEST(RepeatGate, HoldsAKeyBackWhileItWaitsAndForItsWindow) {
    test::FakeClock clock;
    RepeatGate gate(8, 5);
    struct Step {
        const char* what;
        double advance;
        bool done_first;
        bool admitted;
    };
    const Step steps[] = {
        {"first", 0, false, true},
        {"while it waits, however long", 60, false, false},
        {"just after it ran", 0, true, false},
        {"within the window", 4.5, false, false},
        {"once the window has passed", 0.5, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        clock.advance(step.advance);
        if (step.done_first) gate.done("dns_block\nbad.example\nmalware");
        EXPECT_EQ(gate.admit("dns_block\nbad.example\nmalware"), step.admitted);
    }
    EXPECT_TRUE(gate.admit("dns_block\nother.example\nmalware"));
}

TEST(RepeatGate, AFullMemoryForgetsTheOldestKey) {
    test::FakeClock clock;
    RepeatGate gate(2, 5);
    EXPECT_TRUE(gate.admit("a"));
    EXPECT_TRUE(gate.admit("b"));
    EXPECT_TRUE(gate.admit("c"));
    EXPECT_TRUE(gate.admit("a"));  // forgotten, so let through again
    EXPECT_FALSE(gate.admit("c"));
}

}  // namespace
}  // namespace kiv::core
