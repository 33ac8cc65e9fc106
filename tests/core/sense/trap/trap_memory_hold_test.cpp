// What resolved holds teach the trap memory, over the real memory and state file.
#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "core/sense/trap/trap_memory.h"
#include "support/fake_clock.h"

namespace kiv::sense {
namespace {

// The text has to name a known decision, because value() is taken without a check. The look sets
// only how and ask.
HoldLesson trap_hold(std::string decision = "starve") {
    TrapResult trap;
    trap.decision = tissue::decision_from_text(decision).value();
    trap.look.how = "shortener";
    trap.look.ask = "pay";
    trap.site_ip = "192.0.2.9";
    return HoldLesson{.domain = "bad.example", .trap = trap};
}

// What trap_hold's look comes down to as a shape. The source "visit" is not set there; it is the
// default a look starts with.
const TrapShape TAUGHT{.source = "visit", .how = "shortener", .ask = "pay"};

TEST(TrapMemoryHold, KeepingSafeTrainsTheDomainAndAnnouncesANewShape) {
    test::FakeClock clock;
    // Passing "walk" to train() directly teaches nothing, yet a hold whose trap said "walk" does
    // train once it is answered with keep_secured.
    ASSERT_TRUE(train_from_hold(trap_hold("walk"), "keep_secured").ok());
    EXPECT_TRUE(recall_shape(TAUGHT).value);
    EXPECT_TRUE(recall_ip("bad.example", "192.0.2.9").value);  // the trap's address
    EXPECT_EQ(persist::get(persist::state::PATTERN_WATCH)["new_total"], 1);
    EXPECT_EQ(persist::get(persist::state::FEED_HIGHLIGHTS)[0]["domain"], "bad.example");

    // The shape is the one already learned above, so only the address is new and new_total stays
    // at 1.
    HoldLesson noted = trap_hold();
    noted.trap_ip = "192.0.2.10";
    ASSERT_TRUE(train_from_hold(noted, "keep_secured").ok());
    EXPECT_TRUE(recall_ip("bad.example", "192.0.2.10").value);  // the hold's own address first
    EXPECT_EQ(persist::get(persist::state::PATTERN_WATCH)["new_total"], 1);
}

TEST(TrapMemoryHold, APracticeHoldSeedsItsPack) {
    test::FakeClock clock;
    HoldLesson drill = trap_hold();
    drill.fire_drill = true;
    drill.fire_drill_pack = "link";
    ASSERT_TRUE(train_from_hold(drill, "keep_secured").ok());
    // The link pack's shape needs both the audience and the lookalike place. The look of the
    // drill's own trap is not learned, as the next check shows.
    EXPECT_TRUE(recall_shape(TrapShape{.audience = "brand", .why_place = "lookalike"}).value);
    EXPECT_FALSE(recall_shape(TAUGHT).value);
}

TEST(TrapMemoryHold, VouchingForTheSiteForgetsItAndOtherAnswersTeachNothing) {
    test::FakeClock clock;
    struct Case {
        const char* decision;
        bool from_trap;
        bool forgotten;
    };
    const std::vector<Case> cases = {
        {"this_was_me", true, true},   {"trust_site", true, true},     {"accept", true, false},
        {"this_was_me", false, false}, {"keep_secured", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.decision) + (c.from_trap ? " trap" : " no trap"));
        HoldLesson hold = trap_hold();
        // Each case gets a domain of its own, so a domain forgotten in one case cannot colour
        // another. The two this_was_me cases become this_was_me.trap.example and
        // this_was_me.plain.example.
        hold.domain = std::string(c.decision) + (c.from_trap ? ".trap" : ".plain") + ".example";
        if (!c.from_trap) hold.trap.reset();
        ASSERT_TRUE(train_from_hold(hold, c.decision).ok());
        EXPECT_EQ(is_forgotten(hold.domain).value, c.forgotten);
    }
    // All the holds with a trap carried this same look, so one training in any case would show up
    // here. That includes accept, which neither trains nor forgets.
    EXPECT_FALSE(recall_shape(TAUGHT).value);
}

}  // namespace
}  // namespace kiv::sense
