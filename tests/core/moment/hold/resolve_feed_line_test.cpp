// The feed line of a resolved pause over the real state file: practice lines by pack, the
// pause's own line, the plain lines by answer, and what is saved beside them.
#include "core/moment/hold/resolve_feed_line.h"

#include <gtest/gtest.h>

#include "core/persist/app_state.h"

namespace kiv::moment {
namespace {

// Resolves pauses with different packs, surfaces and answers, and checks that the returned line is
// also the one stored as the last feed line. A practice pack decides the wording before anything
// else; without one, the surface, the pause's own line and the answer are weighed in turn. A
// practice pause also sets the drill mark, and hold facts add a row to the saved highlights. The
// tests share this state through persist, so what an earlier call left behind matters.
TEST(ResolveFeedLine, PracticePausesSayTheirPackAndMarkTheDrillDone) {
    struct Case {
        const char* pack;
        const char* action;
        const char* line;
    };
    // Keeping safe gives the line about the held rush, with wording that depends on the pack. The
    // other answers give a "Practice." line that names the answer first and the pack in brackets.
    const Case cases[] = {
        {"gift", "keep_secured", "That's it. I held a gift-card rush"},
        {"link", "accept", "Practice. continued after a pause (lookalike link)"},
        {"download", "this_was_me", "Practice. this was me after a pause (download)"},
        {"quiz", "keep_secured", "That's it. I held a quiz pay rush"},
        {"sideload", "trust_site", "Practice. trusted after a pause (sideload)"},
        {"other", "keep_secured", "That's it. I held a other rush"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pack);
        // Every pass leaves the mark true, so without this reset the later passes would succeed on
        // the value of the first.
        persist::patch(persist::state::FIRE_DRILL_DONE, false);
        // The surface and the own line are both filled in, although each would decide the line of
        // an ordinary pause. Neither shows up in the expected text, so the pack comes before both.
        const ResolvedPause pause{.domain = "gift-card-12345.example.invalid",
                                  .check_surface = "pay",
                                  .feed_check = "I held that for you. You're good.",
                                  .fire_drill_pack = c.pack};
        EXPECT_EQ(resolve_feed_line(pause, c.action), c.line);
        EXPECT_EQ(persist::get(persist::state::LAST_FEED_LINE), c.line);
        EXPECT_EQ(persist::get(persist::state::FIRE_DRILL_DONE), true);
    }
}

// The rows go from the most specific source of a line to the plainest, and the last three have
// nothing but the answer to go by.
TEST(ResolveFeedLine, OtherPausesUseTheirOwnLineElseThePlainLineForTheAnswer) {
    struct Case {
        const char* name;
        ResolvedPause pause;
        const char* action;
        const char* line;
    };
    // The own line wins only when no surface speaks first: with "pay" and keep_secured, "Own
    // line." is passed over. For a chain, the unknown verdict gives a warning even though the
    // answer was to trust the site.
    const Case cases[] = {
        {"own line",
         {.domain = "a.example", .feed_check = "Held the gift-card page."},
         "accept",
         "Held the gift-card page."},
        {"a surface kept safe: the Check's line before the own one",
         {.domain = "a.example", .check_surface = "pay", .feed_check = "Own line."},
         "keep_secured",
         "I held that for you. You're good."},
        {"a surface gone on with: the Check's line",
         {.domain = "a.example", .check_surface = "link"},
         "accept",
         "You're good. Go on."},
        {"a chain of an unknown verdict",
         {.domain = "a.example", .check_surface = "chain", .legit_verdict = "unknown"},
         "trust_site",
         "Hang on. That looked like a rushed path."},
        {"kept safe", {.domain = "a.example"}, "keep_secured", "I held that for you. You're good."},
        {"this was me",
         {.domain = "a.example"},
         "this_was_me",
         "Got it. I won't tap you like that here again."},
        {"trusted", {.domain = "a.example"}, "trust_site", "Kiv Check. trusted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_feed_line(c.pause, c.action), c.line);
        // No two neighbouring rows expect the same line, so a value left from the row before
        // cannot pass here.
        EXPECT_EQ(persist::get(persist::state::LAST_FEED_LINE), c.line);
    }
    // Nothing in this test writes the mark, so this reads its default. It holds only on a state
    // that the practice test above has not already marked.
    EXPECT_EQ(persist::get(persist::state::FIRE_DRILL_DONE), false)
        << "only a practice pause sets it";
}

// Two pauses with hold facts are resolved one after the other, so the saved list shows both the
// fields of a row and the order of rows.
TEST(ResolveFeedLine, TheHoldRowIsSavedWithTheLineAndAPracticeRowNamesItsPack) {
    const ResolvedPause held{.domain = "pay.example",
                             .hold = check::HoldFacts{.id = "held-1", .domain = "pay.example"}};
    EXPECT_EQ(resolve_feed_line(held, "keep_secured"), "I held that for you. You're good.");
    // A practice hold carries its pack in the pause and again in the hold facts; both say "link"
    // here.
    const ResolvedPause drill{
        .domain = "gift.example.invalid",
        .fire_drill_pack = "link",
        .hold = check::HoldFacts{.id = "drill-1", .fire_drill = true, .fire_drill_pack = "link"}};
    // The returned line is not needed, as the saved row is compared with the last feed line
    // further down.
    resolve_feed_line(drill, "keep_secured");

    const Json rows = persist::get(persist::state::HOLD_HIGHLIGHTS);
    ASSERT_EQ(rows.size(), 2u);
    // The drill was resolved second but stands first, so the newest row leads the list.
    EXPECT_EQ(rows[0]["id"], "drill-1");
    EXPECT_EQ(rows[0]["kind"], "fire_drill");
    // The drill was given no surface, so the row takes the pack's name for it.
    EXPECT_EQ(rows[0]["surface"], "link");
    EXPECT_EQ(rows[0]["pack"], "link");
    EXPECT_EQ(rows[1]["id"], "held-1");
    EXPECT_EQ(rows[1]["line"], "I held that for you. You're good.");
    // The row stores the answer in the words of its button and not as the keep_secured id.
    EXPECT_EQ(rows[1]["outcome"], "Keep me safe");
    EXPECT_EQ(persist::get(persist::state::LAST_FEED_LINE), rows[0]["line"]);
    EXPECT_EQ(persist::get(persist::state::FEED_HIGHLIGHTS), Json::array())
        << "the notices' list is not the hold rows'";
}

}  // namespace
}  // namespace kiv::moment
