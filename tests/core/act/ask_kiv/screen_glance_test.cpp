// The screen glance on a private X server: a message window of another program is read by text
// recognition into markers, its card number masked, while a window of this process stays in
// front as Kiv's own card would; and with no display nothing is seen.
#include "core/act/ask_kiv/screen_glance.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/x11_display.h"

namespace kiv::act::ask_kiv {
namespace {

TEST(ScreenGlance, TheWindowInFrontIsReadButNeverKivsOwn) {
    std::string why;
    std::optional<test::PrivateDisplay> display = test::PrivateDisplay::start(why);
    if (!display) GTEST_SKIP() << why;
    test::Program message("/usr/bin/xmessage",
                          {"-display", display->name(), "-geometry", "+200+200",
                           "SEND A GIFT CARD NOW. CARD 4111 1111 1111 1111"});
    // Kiv's own window, named in front by the hints as a window manager would.
    const std::unique_ptr<test::ActiveWindow> own =
        test::ActiveWindow::open(display->name(), "Kiv");
    ASSERT_TRUE(own);
    const ScreenReader read = [&] { return platform::front_window_text(display->name()); };
    moment::PageMarkers markers;
    for (int attempt = 0; attempt < 100; ++attempt) {
        markers = look_screen("shop.example", read);
        if (markers.gift_copy.value_or(false)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(markers.gift_copy, true) << markers.snippet.value_or("(nothing read)");
    EXPECT_EQ(markers.could_not_see, false);
    ASSERT_TRUE(markers.snippet);
    EXPECT_EQ(markers.snippet->find("4111"), std::string::npos) << *markers.snippet;
    EXPECT_EQ(markers.snippet->find("1111"), std::string::npos) << *markers.snippet;
}

TEST(ScreenGlance, NoDisplayIsNothingSeen) {
    const moment::PageMarkers markers =
        look_screen("shop.example", [] { return platform::front_window_text(":979"); });
    EXPECT_EQ(markers.could_not_see, true);
    EXPECT_FALSE(markers.snippet);
}

}  // namespace
}  // namespace kiv::act::ask_kiv
