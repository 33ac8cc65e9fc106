// The moment look: the decision that follows the band, and what it carries from the snapshot.
#include "core/moment/moment_look.h"

#include <gtest/gtest.h>

namespace kiv::moment {
namespace {

// Fills MomentSnapshot values by hand, passes them to from_snap and compares the returned
// MomentLook field by field. A table fixes which decision follows from which band, the next test
// shows that should_pause does not sway that decision, and the last follows the other fields
// across before checking what a default snapshot gives.
TEST(MomentLook, TheBandDecides) {
    struct Case {
        const char* band;
        const char* look_band;
        const char* decision;
    };
    // The last two rows are the edges: an empty band is read as quiet, while an unknown band keeps
    // its own name and still walks.
    const std::vector<Case> cases = {
        {"quiet", "quiet", "walk"}, {"whisper", "whisper", "walk"}, {"hold", "hold", "check"},
        {"full", "full", "check"},  {"", "quiet", "walk"},          {"odd", "odd", "walk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.band);
        MomentSnapshot snapshot;
        snapshot.band = c.band;
        const MomentLook look = from_snap(snapshot);
        EXPECT_EQ(look.band, c.look_band);
        EXPECT_EQ(look.decision, c.decision);
        // The two flags must agree with the decision text, so exactly one of them is true in every
        // row.
        EXPECT_EQ(look.check, look.decision == "check");
        EXPECT_EQ(look.walk, look.decision == "walk");
        EXPECT_FALSE(look.starve || look.could_not_see);
        EXPECT_EQ(look.tissue, "moment");
    }
}

TEST(MomentLook, AWhisperThatShouldPauseStillWalks) {
    MomentSnapshot snapshot;
    snapshot.band = "whisper";
    // The flag and the band disagree here: if from_snap looked at the flag, the decision would
    // turn to check.
    snapshot.should_pause = true;
    const MomentLook look = from_snap(snapshot);
    EXPECT_EQ(look.decision, "walk");
    EXPECT_FALSE(look.check);
}

TEST(MomentLook, CarriesTheSnapshot) {
    MomentSnapshot snapshot;
    snapshot.score = 51;
    snapshot.mode = "strict";
    // These differ from the default 42, 64 and 78, so a look filled with defaults would fail below
    // with 78 against 55.
    snapshot.thresholds = {.whisper = 24, .hold = 40, .full = 55};
    snapshot.unwanted_land = true;
    snapshot.reason = "lookalike";
    snapshot.domain = "pay.example";
    snapshot.signals = {"remote+money"};
    const MomentLook look = from_snap(snapshot);
    EXPECT_EQ(look.score, 51);
    EXPECT_EQ(look.mode, "strict");
    EXPECT_EQ(look.thresholds.full, 55);
    EXPECT_TRUE(look.unwanted_land);
    EXPECT_EQ(look.reason, "lookalike");
    EXPECT_EQ(look.domain, "pay.example");
    // The signals are read through the snapshot that the look keeps.
    EXPECT_EQ(look.snapshot.signals, std::vector<std::string>{"remote+money"});

    // Without a reason or a domain the look's are empty.
    const MomentLook bare = from_snap(MomentSnapshot{});
    EXPECT_EQ(bare.reason, "");
    EXPECT_EQ(bare.domain, "");
    EXPECT_EQ(bare.kicker, "YOU'RE GOOD");
    EXPECT_EQ(bare.line, "You're good.");
}

}  // namespace
}  // namespace kiv::moment
