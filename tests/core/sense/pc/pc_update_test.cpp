/*
 * Ticks one PcUpdate against a fake clock and a probe that counts its own calls, so the count
 * tells whether a tick read the process list or answered from its cache.
 */
#include "core/sense/pc/pc_update.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace kiv::sense {
namespace {

TEST(PcUpdate, ProbesAtTheFirstCallThenAtMostEvery30Seconds) {
    test::FakeClock clock;
    std::vector<std::string> running = {"explorer.exe"};
    int probes = 0;
    PcUpdate update([&] {
        ++probes;
        return running;
    });

    PcUpdateView view = update.tick();
    EXPECT_EQ(probes, 1);
    EXPECT_FALSE(view.active);
    EXPECT_EQ(view.status, "good");
    EXPECT_EQ(view.headline, "Updates");
    EXPECT_EQ(view.plain, "No Windows update rush right now.");

    running.push_back("MusNotification.exe");
    // The name added above arrives after the first probe, so at 29 s the view is still inactive
    // and the count stays 1.
    clock.advance(29);
    EXPECT_FALSE(update.tick().active) << "cached within the gap";
    EXPECT_EQ(probes, 1);

    clock.advance(1);
    view = update.tick();
    EXPECT_EQ(probes, 2);
    EXPECT_TRUE(view.active);
    EXPECT_EQ(view.headline, "Windows is updating");
    EXPECT_EQ(view.plain, "Windows is installing an update. That's normal.");
}

}  // namespace
}  // namespace kiv::sense
