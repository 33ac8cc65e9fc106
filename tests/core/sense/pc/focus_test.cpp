/*
 * Checks when Focus lets a site check surface and which window it takes the person to be looking
 * at. The gate tests feed it recorded windows, an open moment, a stacked flag and a band, then
 * compare the answer and its reason. The window tests cover the choice of the window in view and
 * the describing of programs and titles. The last one runs the same class against a live X11
 * display and is skipped when none can be started.
 */
#include "core/sense/pc/focus.h"

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/fake_clock.h"
#include "support/x11_display.h"

namespace kiv::sense {
namespace {

using platform::DesktopWindow;

// The values are id, program path, title, whether the window is visible, and the id of the window
// that owns it, with 0 for none.
const DesktopWindow BROWSER{1, "/usr/lib/firefox/firefox", "Bank - Firefox", true, 0};
const DesktopWindow WORD_PROCESSOR{2, "C:\\Office\\WINWORD.EXE", "Letter", true, 0};
const DesktopWindow UNKNOWN_PROGRAM{3, "", "Protected", true, 0};
const DesktopWindow OWN_WINDOW{4, "/opt/apps/kiv", "Kiv", true, 0};
const DesktopWindow OWN_DIALOG{5, "/usr/bin/notepad.exe", "Save as", true, 2};
const DesktopWindow HIDDEN{6, "/usr/bin/notepad.exe", "Hidden", false, 0};
const DesktopWindow SHELL{7, "C:\\Windows\\explorer.exe", "", true, 0};
const DesktopWindow NOTEPAD{8, "C:\\Windows\\notepad.exe", "notes.txt", true, 0};

// Without a front window the recorded system stays as constructed, which gives the case of a
// desktop with no window at all.
std::shared_ptr<platform::RecordedWindows> windows_with(std::optional<DesktopWindow> front) {
    auto windows = std::make_shared<platform::RecordedWindows>();
    if (front) windows->set({*front}, front->id);
    return windows;
}

TEST(FocusGate, AnswersByMomentBandAndWindowInFront) {
    struct Case {
        std::string what;
        std::optional<DesktopWindow> front;
        bool moment_open;
        bool stacked;
        std::string band;
        bool surface;
        std::string reason;
    };
    // The rows follow the order of precedence: open moment, stacked, band, then the window in
    // front. The word processor shows it: it surfaces when stacked or when the band is hold or
    // full, but with whisper the window decides and the check is held back. An unreadable or
    // missing window lets the check surface.
    const std::vector<Case> cases = {
        {"open moment wins over all", BROWSER, true, true, "hold", false, "same_moment"},
        {"stacked", WORD_PROCESSOR, false, true, "", true, "stacked"},
        {"band hold", WORD_PROCESSOR, false, false, "hold", true, "hold"},
        {"band full", WORD_PROCESSOR, false, false, "full", true, "full"},
        {"browser in front", BROWSER, false, false, "whisper", true, "foreground:Firefox"},
        {"word processor", WORD_PROCESSOR, false, false, "whisper", false, "background:Winword"},
        {"program not readable", UNKNOWN_PROGRAM, false, false, "", true, "unknown_focus"},
        {"no window at all", std::nullopt, false, false, "", true, "unknown_focus"},
    };
    test::FakeClock clock;
    for (const Case& c : cases) {
        // A new Focus for each row, since a moment opened in the first would otherwise answer
        // same_moment for the same site in the later ones.
        Focus focus(windows_with(c.front));
        if (c.moment_open) focus.begin_moment("pay.shop.example");
        const SurfaceAnswer answer =
            focus.should_surface_check("pay.shop.example", c.stacked, c.band);
        EXPECT_EQ(answer.surface, c.surface) << c.what;
        EXPECT_EQ(answer.reason, c.reason) << c.what;
    }
}

TEST(FocusGate, MomentsShareTheSiteAndExpireAfterNinetySeconds) {
    test::FakeClock clock;
    Focus focus(windows_with(BROWSER));
    // The host is lowercased, loses its final dot and is cut to its site. The suffix co.uk counts
    // as one unit, so the result is shop.co.uk; otherwise other.co.uk would share the moment.
    EXPECT_EQ(focus.begin_moment("Pay.Shop.co.uk."), "shop.co.uk");
    EXPECT_EQ(focus.should_surface_check("www.shop.co.uk", true).reason, "same_moment");
    EXPECT_FALSE(focus.has_open_moment("other.co.uk"));
    clock.advance(89);
    EXPECT_TRUE(focus.has_open_moment("shop.co.uk"));
    // 91 seconds in total, just past the limit, where 89 was just inside it.
    clock.advance(2);
    EXPECT_FALSE(focus.has_open_moment("shop.co.uk"));
    focus.begin_moment("shop.co.uk");
    // Ending goes by site as well: a sibling host closes the moment opened under the bare site
    // name.
    focus.end_moment("pay.shop.co.uk");
    EXPECT_FALSE(focus.has_open_moment("shop.co.uk"));
    EXPECT_EQ(focus.begin_moment(" "), "");
}

TEST(FocusWindows, InViewPassesOverOwnShellHiddenAndOwnedWindows) {
    auto windows = std::make_shared<platform::RecordedWindows>();
    // The list order matters. The front window is the program's own, so the search moves along the
    // list, also passes over the window with no readable path, and stops at Notepad before it gets
    // to the browser.
    windows->set({OWN_WINDOW, OWN_DIALOG, HIDDEN, SHELL, UNKNOWN_PROGRAM, NOTEPAD, BROWSER},
                 OWN_WINDOW.id);
    Focus focus(windows);
    const FocusWindow seen = focus.in_view();
    EXPECT_EQ(seen.exe, "notepad.exe");
    EXPECT_EQ(seen.name, "Notepad");
    EXPECT_FALSE(seen.browser);
    // The owned dialog is a notepad.exe too, so only the id proves that the unowned window was
    // chosen.
    EXPECT_EQ(seen.id, NOTEPAD.id);

    windows->set({OWN_WINDOW, SHELL}, OWN_WINDOW.id);
    EXPECT_EQ(focus.in_view().exe, "");
}

TEST(FocusWindows, DescribesBrowsersAndCutsLongTitles) {
    const FocusWindow edge =
        describe_window({9, "C:\\Program Files\\MSEdge.exe", std::string(200, 't'), true, 0});
    EXPECT_EQ(edge.exe, "msedge.exe");
    EXPECT_TRUE(edge.browser);
    EXPECT_EQ(edge.name, "Microsoft Edge");
    EXPECT_EQ(edge.title.size(), TITLE_LIMIT);
    // A program without a special name is named after its file: letters after the start and the
    // hyphen are raised, while the underscore and digit stay, so my-tool_2 becomes My-Tool_2.
    EXPECT_EQ(describe_window({10, "/usr/bin/my-tool_2", "", true, 0}).name, "My-Tool_2");
}

TEST(FocusWindows, ReadsTheActiveWindowOfAnX11Desktop) {
    std::string why;
    std::optional<test::PrivateDisplay> display = test::PrivateDisplay::start(why);
    if (!display) GTEST_SKIP() << "no X11 display to test on: " << why;
    std::shared_ptr<platform::WindowSystem> windows = platform::open_x11_windows(display->name());
    ASSERT_NE(windows, nullptr);
    Focus focus(windows);
    // Asked before the test window opens, while the private display has no active window.
    EXPECT_EQ(focus.should_surface_check("shop.example").reason, "unknown_focus");

    const auto active = test::ActiveWindow::open(display->name(), "Notes — draft");
    ASSERT_NE(active, nullptr);
    const FocusWindow front = focus.foreground();
    EXPECT_EQ(front.id, active->id());
    EXPECT_EQ(front.title, "Notes — draft");
    EXPECT_EQ(front.path, test::this_program().string());
    EXPECT_EQ(front.exe, test::this_program().filename().string());
    // The window belongs to a program in this program's own folder: not what the person sees.
    EXPECT_EQ(focus.in_view().id, 0U);
    // The foreground answer does count this program's own window, unlike in_view. The name is
    // taken from the window because the test program's file name is not fixed here.
    EXPECT_EQ(focus.should_surface_check("shop.example").reason, "background:" + front.name);
}

}  // namespace
}  // namespace kiv::sense
