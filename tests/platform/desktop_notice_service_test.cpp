// The desktop notice on a session bus of the test's own with a real notification service on a
// private X server (support/notice_session.h): without the service the stand-in takes the notice
// at once; with it each notice arrives with its title, its body read as typed (markup escaped)
// and its time-out, and the stand-in sees none; once the service is gone the stand-in takes over
// again without waiting on it. Skipped where the bus, the X server or the service cannot start
// here; every wait has a generous bound that only fails the test.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/desktop_notice.h"
#include "platform/linux/notice_service.h"
#include "support/notice_session.h"

namespace kiv::platform {
namespace {

using linux_backend::notice_service_answers;

bool service_gone() {
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (!notice_service_answers()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(DesktopNoticeService, NoticesReachARunningServiceAndTheStandInOtherwise) {
    std::string why;
    std::optional<test::NoticeSession> session = test::NoticeSession::start(why);
    if (!session) GTEST_SKIP() << "no desktop session to test on: " << why;
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", session->bus().c_str(), 1), 0);

    EXPECT_FALSE(notice_service_answers());
    const DesktopNotice early{.title = "Kiv", .body = "before the service"};
    ASSERT_TRUE(show_desktop_notice(early).ok());
    EXPECT_EQ(shown_desktop_notices(), std::vector<DesktopNotice>{early});

    ASSERT_TRUE(session->start_service(why)) << why;
    EXPECT_TRUE(notice_service_answers());
    const DesktopNotice notices[] = {
        {.title = "Kiv stopped a miner",
         .body = "pool.example was cut off.",
         .timeout_seconds = 12},
        {.title = "Kiv", .body = "<b>bakery</b> & co's \"shop\"", .timeout_seconds = 10},
    };
    for (const DesktopNotice& notice : notices) {
        SCOPED_TRACE(notice.body);
        EXPECT_TRUE(show_desktop_notice(notice).ok());
    }
    const std::vector<test::ServiceNotice> shown = session->shown();
    ASSERT_EQ(shown.size(), 2u);
    for (const DesktopNotice& sent : notices) {
        SCOPED_TRACE(sent.body);
        const auto found = std::find_if(shown.begin(), shown.end(), [&](const auto& notice) {
            return notice.summary == sent.title;
        });
        ASSERT_NE(found, shown.end());
        EXPECT_EQ(found->app, "Kiv");
        EXPECT_EQ(found->text, sent.body);
        EXPECT_EQ(found->body.find('<'), std::string::npos) << "no markup reached the service";
        EXPECT_EQ(found->timeout_ms, sent.timeout_seconds * 1000);
    }
    EXPECT_EQ(shown_desktop_notices().size(), 1u) << "the service took them, not the stand-in";

    session->stop_service();
    ASSERT_TRUE(service_gone());
    const DesktopNotice late{.title = "Kiv", .body = "after the service"};
    ASSERT_TRUE(show_desktop_notice(late).ok());
    EXPECT_EQ(shown_desktop_notices(), (std::vector<DesktopNotice>{early, late}));
}

}  // namespace
}  // namespace kiv::platform
