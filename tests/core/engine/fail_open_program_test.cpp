// The real `kiv` killed outright while it points browsing at itself: the detached watch it
// started sees the engine end and gives the person's proxy settings back.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "core/trackers/protection/browser_protection.h"
#include "platform/proxy_options.h"
#include "support/child_process.h"

namespace kiv {
namespace {

namespace px = platform::proxy;
namespace protection = trackers::browser_protection;
using Clock = std::chrono::steady_clock;

// Polls until the settings read as the person's again; gives the seconds it took, or a negative
// number when they still read as Kiv's after a bound that only a hang reaches.
double seconds_until_restored(Clock::time_point since) {
    const auto bound = since + std::chrono::seconds(20);
    while (protection::is_hold_proxy_active()) {
        if (Clock::now() > bound) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::chrono::duration<double>(Clock::now() - since).count();
}

TEST(FailOpenProgram, TheWatchGivesThePersonsSettingsBackWhenTheEngineIsKilled) {
    // A person whose manual proxy is typed in but switched off.
    const px::ConnectionOptions person{.flags = px::FLAG_DIRECT | px::FLAG_AUTO_DETECT,
                                       .server = "10.0.0.5:3128",
                                       .bypass = "<local>"};
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        ASSERT_TRUE(px::set("", person).ok());
        test::Program kiv({});
        ASSERT_TRUE(kiv.read_until("Kiv is water on this PC")) << kiv.output();
        ASSERT_TRUE(protection::is_hold_proxy_active());

        const Clock::time_point killed = Clock::now();
        kiv.signal(SIGKILL);
        const double took = seconds_until_restored(killed);
        ASSERT_GE(took, 0) << "the settings still point at the killed engine";
        std::printf("restored %.3f s after the kill\n", took);
        const auto back = px::query("");
        ASSERT_TRUE(back.status.ok());
        EXPECT_EQ(back.value, person);
        kiv.exit_status();
    }
}

}  // namespace
}  // namespace kiv
