// The status of a pending pause for its card: none for an unknown id, the script's words only
// where the pause has none, and the cool fields with the timer's readiness.
#include "core/moment/hold/ritual_status.h"

#include <gtest/gtest.h>

#include "core/moment/intake/hold_engine.h"
#include "core/moment/pause/pause_gate.h"
#include "core/moment/pause/pause_opening.h"
#include "support/fake_clock.h"
#include "support/pause_recorder.h"

namespace kiv::moment {
namespace {

using pause_fakes::PauseRecorder;

TEST(RitualStatus, NoneForAnIdThatNamesNoPendingPause) {
    test::FakeClock clock(5000);
    PauseRecorder rec;
    const RitualStatus status = ritual_status("no-such-id", rec.with());
    EXPECT_FALSE(status.ok);
    EXPECT_FALSE(status.pending);
    EXPECT_FALSE(status.hold);
    EXPECT_FALSE(status.family);
}

// Follows one pause from its opening to the end of its cool time, with the same id in both status
// calls.
TEST(RitualStatus, CompletesThePauseFromItsScriptAndTellsWhenItIsReady) {
    test::FakeClock clock(5000);
    PauseRecorder rec;
    rec.script = {};  // opened without words
    const std::optional<MoneyPause> pause = create_pause(
        {.source = "pause_check", .domain = "shop.example", .reason = "gift_card"}, rec.with());
    ASSERT_TRUE(pause);
    // A pause without cool time would be ready at once, and the check for not ready below would
    // fail for the wrong reason.
    ASSERT_GT(pause->cool_seconds, 0);
    // The script is set only after the pause exists, so words found in the status must have been
    // looked up when the status was asked for.
    rec.script = {.headline = "Script headline", .plain = "Script plain.", .script_id = "gift"};

    const RitualStatus status = ritual_status(pause->id, rec.with());
    EXPECT_TRUE(status.ok);
    EXPECT_TRUE(status.pending);
    ASSERT_TRUE(status.hold);
    EXPECT_EQ(status.hold->headline, "Script headline");
    EXPECT_EQ(status.hold->plain, "Script plain.");
    EXPECT_EQ(status.hold->script_id, "gift");
    EXPECT_EQ(status.hold->education_line, pause->education_line);  // the pause had one
    ASSERT_TRUE(status.family);
    EXPECT_FALSE(status.checklist.empty());
    EXPECT_EQ(status.surface, "check");
    // The pause has its own cool time, so the status shows that and not the time of the mode.
    EXPECT_EQ(status.seconds, pause->cool_seconds);
    EXPECT_EQ(status.cool_until, pause->cool_until);
    EXPECT_FALSE(status.ready);

    // Ready counts from the exact second of cool_until, not from the one after it.
    clock.set(pause->cool_until);
    EXPECT_TRUE(ritual_status(pause->id, rec.with()).ready);
}

// The seconds shown and the readiness part ways here: the card gets a time to show, yet nothing
// has to be waited for.
TEST(RitualStatus, APauseWithoutCoolSecondsShowsTheModesTime) {
    test::FakeClock clock(5000);
    PauseRecorder rec;
    // A kit warning opens with 0 cool seconds, which the check below confirms before the status is
    // read.
    const std::optional<MoneyPause> kit =
        create_pause({.source = "pause_check",
                      .domain = "kit.example",
                      .reason = "kit_warn",
                      .details = PauseDetails{.kit_warn = true, .scam_why = "crypto"}},
                     rec.with());
    ASSERT_TRUE(kit);
    ASSERT_EQ(kit->cool_seconds, 0);
    const RitualStatus status = ritual_status(kit->id, rec.with());
    // A cool time of 0 is replaced by the current mode's seconds, but only in this field.
    EXPECT_EQ(status.seconds, cool_seconds_for_mode(get_quiet_mode()));
    // The end stays at the moment of opening, 5000 + 0, which the clock has already reached, so
    // the pause is ready.
    EXPECT_EQ(status.cool_until, 5000);
    EXPECT_TRUE(status.ready);
}

}  // namespace
}  // namespace kiv::moment
