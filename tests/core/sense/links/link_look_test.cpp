// The link pulse on a fake clock: the least time it shows "looking", the time it shows
// "walked", its steps and host, a new pulse replacing the last, and snapshots taken while
// another thread begins and clears pulses.
#include "core/sense/links/link_look.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"

namespace kiv::sense {
namespace {

using Steps = std::vector<std::string>;

TEST(LinkLook, ShowsLookingThenWalkedThenNothing) {
    test::FakeClock clock(1000);
    const LinkLookPulse started =
        link_look::begin("https://www.Shop.Example/checkout/basket-items");
    EXPECT_TRUE(started.active);
    EXPECT_EQ(started.phase, "looking");
    EXPECT_EQ(started.title, "Looking");
    EXPECT_EQ(started.line, "I'm looking at the name.");
    EXPECT_EQ(started.host, "shop.example");
    EXPECT_EQ(started.steps, (Steps{"Looking at the name", "Not opening your tab"}));

    struct Moment {
        double at;  // seconds after begin
        std::string phase;
    };
    // Walked at once: looking for the least time, then walked for 2.4 s.
    EXPECT_EQ(link_look::walked().phase, "looking");
    // The times pin down the least looking time. "Walked" lasts 2.4 s and ends after 3.2 but by
    // 3.3, so it must start after 0.8 and by 0.9. The walked() call at 0 is remembered and takes
    // effect then, with no second call.
    for (const Moment& m : {Moment{0.5, "looking"}, Moment{0.9, "walked"}, Moment{3.2, "walked"},
                            Moment{3.3, ""}, Moment{3.5, ""}}) {
        SCOPED_TRACE(m.at);
        clock.set(1000 + m.at);
        const LinkLookPulse now = link_look::snapshot();
        EXPECT_EQ(now.phase, m.phase);
        EXPECT_EQ(now.active, !m.phase.empty());
        if (m.phase == "walked") {
            EXPECT_EQ(now.title, "You're good");
            EXPECT_EQ(now.line, "I looked at the name. You're good.");
            EXPECT_EQ(now.host, "shop.example");
        }
        if (m.phase.empty()) {
            // Compares the whole pulse with an empty one, so no host, line or step of the finished
            // pulse may linger.
            EXPECT_EQ(now.to_json(), LinkLookPulse{}.to_json());
        }
    }
}

// The least looking time is long past when walked() comes at 1060, so the phase changes at once.
// The 2.4 s count from that call and not from begin, and end at 1062.4, between the last two
// looks.
TEST(LinkLook, LooksUntilWalkedAndWalksFromThen) {
    test::FakeClock clock(1000);
    link_look::begin("shop.example");
    clock.set(1001);
    EXPECT_EQ(link_look::snapshot().phase, "looking");
    clock.set(1060);
    EXPECT_EQ(link_look::snapshot().phase, "looking");  // never walks on its own
    EXPECT_EQ(link_look::walked().phase, "walked");
    clock.set(1062.3);
    EXPECT_EQ(link_look::snapshot().phase, "walked");
    clock.set(1062.5);
    EXPECT_FALSE(link_look::snapshot().active);
}

// The host decides whether the extra step appears, so "bit.ly" alone has it too, while a longer
// path on an ordinary site does not. Spaces around the address are ignored, but one inside the
// host leaves the host empty.
TEST(LinkLook, NamesTheShortLinkStep) {
    test::FakeClock clock(1000);
    const Steps with_short{"Looking at the name", "Following the short link",
                           "Not opening your tab"};
    EXPECT_EQ(link_look::begin("https://bit.ly/3xYz").steps, with_short);
    EXPECT_EQ(link_look::begin("bit.ly").steps, with_short);
    EXPECT_EQ(link_look::begin(" https://www.shop.example/a/b/c ").steps,
              (Steps{"Looking at the name", "Not opening your tab"}));
    EXPECT_EQ(link_look::begin("https://bad host/").host, "");
}

TEST(LinkLook, ClearAndANewBeginReplaceThePulse) {
    test::FakeClock clock(1000);
    EXPECT_FALSE(link_look::snapshot().active);
    EXPECT_FALSE(link_look::walked().active);  // no pulse: nothing to mark
    // Moves well past the least looking time, to show that walked() without a pulse stored nothing
    // that could appear later.
    clock.set(1010);
    EXPECT_EQ(link_look::snapshot().phase, "");

    link_look::begin("https://one.example/");
    link_look::walked();
    // One second after walked(), the first pulse would be showing "walked". The second must start
    // over at "looking" and not inherit that mark.
    clock.set(1011);
    const LinkLookPulse second = link_look::begin("https://two.example/");
    EXPECT_EQ(second.host, "two.example");
    EXPECT_EQ(second.phase, "looking");
    link_look::clear();
    EXPECT_FALSE(link_look::snapshot().active);
    // Marking after a clear must not bring the old pulse back.
    EXPECT_FALSE(link_look::walked().active);
}

TEST(LinkLook, ASnapshotNeverMixesTwoPulses) {
    test::FakeClock clock(1000);
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            // Alternates between a short link with three steps and a plain site with two, so a
            // host read from one pulse and steps from another would give the wrong count.
            link_look::begin(i % 2 == 0 ? "https://bit.ly/3xYz" : "https://shop.example/");
            link_look::walked();
            if (i % 7 == 0) link_look::clear();
        }
        // Set after the last write, so the reader below keeps taking snapshots for as long as
        // pulses change.
        done = true;
    });
    while (!done) {
        const LinkLookPulse seen = link_look::snapshot();
        // A cleared or finished pulse has no host or steps to match.
        if (!seen.active) continue;
        // Each host comes with its own steps.
        EXPECT_EQ(seen.steps.size(), seen.host == "bit.ly" ? 3u : 2u) << seen.host;
    }
    // The thread must be joined before its object is destroyed, or the program terminates. For the
    // same reason the loop above uses an expectation that does not leave the test early.
    writer.join();
}

}  // namespace
}  // namespace kiv::sense
