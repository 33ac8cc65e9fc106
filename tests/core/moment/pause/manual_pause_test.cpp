// The pause a person starts by hand: its request, and the fresh host a repeat opens on.
#include "core/moment/pause/manual_pause.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/pause_recorder.h"

namespace kiv::moment {
namespace {

TEST(ManualPause, OpensAFullPauseAndARepeatOnAFreshHost) {
    test::FakeClock clock(5000.75);
    pause_fakes::PauseRecorder rec;
    const std::optional<MoneyPause> first = start_manual_pause("paying the plumber", rec.with());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->source, "manual");
    EXPECT_EQ(first->domain, "");
    EXPECT_EQ(first->reason, "lock_payment");
    EXPECT_EQ(first->band, "full");
    EXPECT_TRUE(first->require_ritual);
    EXPECT_EQ(first->details.note, "paying the plumber");

    // The store's dedupe refuses the same story, so the second opens on its own host.
    const std::optional<MoneyPause> second = start_manual_pause({}, rec.with());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->domain, "manual-5000");
    EXPECT_NE(second->id, first->id);

    // Refused on both hosts within the same second: nothing.
    EXPECT_FALSE(start_manual_pause({}, rec.with()));
}

}  // namespace
}  // namespace kiv::moment
