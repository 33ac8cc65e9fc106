// The real `kiv` while it points browsing at itself: killed outright, the detached watch it
// started sees the engine end and gives the person's proxy settings back; asked to stop by a
// signal, it gives them back itself before its stop begins.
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

// A person whose manual proxy is typed in but switched off.
const px::ConnectionOptions PERSON{.flags = px::FLAG_DIRECT | px::FLAG_AUTO_DETECT,
                                   .server = "10.0.0.5:3128",
                                   .bypass = "<local>"};

TEST(FailOpenProgram, TheWatchGivesThePersonsSettingsBackWhenTheEngineIsKilled) {
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        ASSERT_TRUE(px::set("", PERSON).ok());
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
        EXPECT_EQ(back.value, PERSON);
        kiv.exit_status();
    }
}

// Interrupt, terminate and hang-up (log-off here): the urgent restore comes before the stop.
TEST(FailOpenProgram, AStopSignalGivesTheSettingsBackBeforeTheStopBegins) {
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(px::set("", PERSON).ok());
        test::Program kiv({});
        ASSERT_TRUE(kiv.read_until("Kiv is water on this PC")) << kiv.output();
        kiv.signal(number);
        EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();

        const std::string& out = kiv.output();
        const std::size_t received =
            out.find("Received signal " + std::to_string(number) + ", shutting down...");
        const std::size_t restored = out.find("Browser protection disabled", received);
        const std::size_t stopping = out.find("Stopping services...", received);
        ASSERT_NE(received, std::string::npos) << out;
        ASSERT_NE(restored, std::string::npos) << out;
        ASSERT_NE(stopping, std::string::npos) << out;
        EXPECT_LT(restored, stopping) << out;
        // The stop's own restore finds nothing left to give back and says nothing.
        EXPECT_EQ(out.find("Browser protection disabled", restored + 1), std::string::npos) << out;
        const auto back = px::query("");
        ASSERT_TRUE(back.status.ok());
        EXPECT_EQ(back.value, PERSON);
    }
}

}  // namespace
}  // namespace kiv
