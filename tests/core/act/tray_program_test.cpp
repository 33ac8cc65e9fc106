// The real `kiv` program's tray. Without a display, read from the record its icon keeps: it
// starts with the clear badge and its menu, a pause opened through the API turns it to the Hang
// on badge and title at its next poll, and a stop takes the icon away. On a private X display
// with a tray host (trayer) and a session bus of its own: the icon sits in the tray, Alt+K sent
// as keys toggles the overlay's bar, and "Quit Kiv" chosen from the icon's menu ends the program
// with browsing restored; the screen is kept in the test output. Every wait has a generous
// bound that only fails the test.
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "support/kiv_program.h"
#include "support/test_data.h"
#include "support/test_os.h"
#include "support/x11_display.h"

namespace kiv {
namespace {

std::vector<Json> tray_record() {
    std::vector<Json> lines;
    std::ifstream in(test::data_dir() / "platform" / "tray_icon.jsonl");
    for (std::string line; std::getline(in, line);)
        if (std::optional<Json> parsed = parse_json(line)) lines.push_back(*parsed);
    return lines;
}

// The index of the first record line at or after `from` that `wanted` accepts, once one is
// there.
template <class Wanted>
std::optional<std::size_t> wait_for_line(std::size_t from, Wanted wanted) {
    const auto deadline = test::program_deadline();
    while (test::ms_left(deadline) > 0) {
        const std::vector<Json> lines = tray_record();
        for (std::size_t i = from; i < lines.size(); ++i)
            if (wanted(lines[i])) return i;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

TEST(TrayProgram, APauseTurnsTheTrayToHangOnAndAStopTakesTheIconAway) {
    test::ProgramOptions options;
    options.environment = {{"DISPLAY", ""}};
    std::optional<test::StartedKiv> started = test::start_kiv({}, options);
    ASSERT_TRUE(started);
    test::Program& kiv = *started->program;

    const std::optional<std::size_t> menu = wait_for_line(0, [](const Json& line) {
        return line.contains("menu") && line["menu"].size() == 7 &&
               line["menu"].back() == "Quit Kiv";
    });
    ASSERT_TRUE(menu) << kiv.output();
    EXPECT_EQ(tray_record()[*menu]["default"], "Kiv. You're good.");

    const test::ApiAnswer opened =
        started->api->post("/api/money-pause/manual", R"({"note": "rent"})");
    ASSERT_EQ(opened.status, 200) << opened.body;
    const std::string domain = opened.json()["hold"].value("domain", "");
    const std::string hang_on = domain.empty() ? "Kiv. Hang on" : "Hang on \xC2\xB7 " + domain;
    const std::optional<std::size_t> titled =
        wait_for_line(*menu, [&](const Json& line) { return line.value("title", "") == hang_on; });
    ASSERT_TRUE(titled) << hang_on << "\n" << kiv.output();
    // The badge is repainted with the title: the Hang on colour, opaque.
    const std::vector<Json> lines = tray_record();
    ASSERT_GT(*titled, 0u);
    EXPECT_EQ(lines[*titled - 1]["image"]["sample"], "#5f7a58ff");
    EXPECT_TRUE(wait_for_line(*titled, [](const Json& line) {
        return line.value("default", "").rfind("Hang on \xC2\xB7 ", 0) == 0;
    })) << kiv.output();

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
    const std::vector<Json> after = tray_record();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), (Json{{"removed", true}}));
}

// A desktop tool run to its end on the display; its output.
std::string run_tool(const std::filesystem::path& tool, std::vector<std::string> args,
                     const std::string& display) {
    test::ProgramOptions options;
    options.environment = {{"DISPLAY", display}};
    test::Program run(tool, std::move(args), options);
    (void)run.exit_status();
    return run.output();
}

// Polls `done` until it holds, for at most `bound` (the program's whole bound when none).
template <class Done>
bool wait_until(Done done, std::optional<std::chrono::milliseconds> bound = std::nullopt) {
    const auto deadline =
        bound ? std::chrono::steady_clock::now() + *bound : test::program_deadline();
    while (test::ms_left(deadline) > 0) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(TrayProgram, OnADesktopTheIconSitsInTheTrayAndQuitsKiv) {
    std::string why;
    std::optional<test::PrivateDisplay> display = test::PrivateDisplay::start(why);
    if (!display) GTEST_SKIP() << why;
    const auto trayer = test::find_on_path("trayer");
    const auto bus = test::find_on_path("dbus-daemon");
    const auto xdotool = test::find_on_path("xdotool");
    const auto xwininfo = test::find_on_path("xwininfo");
    if (!trayer || !bus || !xdotool || !xwininfo)
        GTEST_SKIP() << "trayer, dbus-daemon, xdotool or xwininfo is missing (scripts/setup)";

    test::ProgramOptions on_display;
    on_display.environment = {{"DISPLAY", display->name()}};
    test::Program host(*trayer,
                       {"--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                        "32", "--transparent", "false"},
                       on_display);
    test::Program session(*bus, {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(session.read_until("\n")) << session.output();
    const std::string address = session.output().substr(0, session.output().find('\n'));

    test::ProgramOptions options;
    options.environment = {{"DISPLAY", display->name()}, {"DBUS_SESSION_BUS_ADDRESS", address}};
    std::optional<test::StartedKiv> started = test::start_kiv({}, options);
    ASSERT_TRUE(started);
    test::Program& kiv = *started->program;
    test::ApiClient& api = *started->api;

    // The icon is embedded in the tray host's panel: a window of Kiv's own class there.
    std::string tree;
    EXPECT_TRUE(wait_until([&] {
        tree = run_tool(*xwininfo, {"-root", "-tree"}, display->name());
        return tree.find(R"(("kiv" "kiv"))") != std::string::npos;
    })) << tree
        << kiv.output();
    const std::filesystem::path shots = std::filesystem::path(KIV_TEST_OUTPUT) / "tray_program";
    EXPECT_TRUE(test::save_screenshot(display->name(), shots / "tray.png"));

    // Alt+K from the keyboard toggles the bar, and again hides it.
    auto mode = [&] { return api.get("/api/overlay/state").json().value("mode", ""); };
    EXPECT_EQ(mode(), "hidden");
    run_tool(*xdotool, {"key", "alt+k"}, display->name());
    EXPECT_TRUE(wait_until([&] { return mode() == "bar"; })) << kiv.output();
    run_tool(*xdotool, {"key", "alt+k"}, display->name());
    EXPECT_TRUE(wait_until([&] { return mode() == "hidden"; })) << kiv.output();

    // "Quit Kiv" is the menu's last item: the icon's click opens the menu, Up reaches it.
    // The icon's line ends with its place on the screen ("  +X+Y"), read again before each
    // click: the panel may still move it while it fills.
    const auto click_icon = [&] {
        const std::string now = run_tool(*xwininfo, {"-root", "-tree"}, display->name());
        const std::size_t at = now.find("  +", now.find(R"(("kiv" "kiv"))")) + 3;
        const std::string place = now.substr(at, now.find('\n', at) - at);
        const int x = std::stoi(place) + 8;
        const int y = std::stoi(place.substr(place.find('+') + 1)) + 8;
        run_tool(*xdotool, {"mousemove", std::to_string(x), std::to_string(y), "click", "1"},
                 display->name());
    };
    // The menu is a second top-level window of Kiv's own class beside its hidden leader.
    const auto menu_open = [&] {
        const std::string now = run_tool(*xwininfo, {"-root", "-tree"}, display->name());
        const std::string leader = R"(("kiv" "Kiv"))";
        const std::size_t first = now.find(leader);
        return first != std::string::npos && now.find(leader, first + 1) != std::string::npos;
    };
    bool opened = false;
    for (int click = 0; click < 5 && !opened; ++click) {
        click_icon();
        opened = wait_until(menu_open, std::chrono::seconds(3));
    }
    EXPECT_TRUE(opened) << kiv.output();
    EXPECT_TRUE(test::save_screenshot(display->name(), shots / "menu.png"));
    run_tool(*xdotool, {"key", "Up", "Return"}, display->name());
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
    EXPECT_NE(kiv.output().find("Kiv stopped. Normal browsing restored."), std::string::npos)
        << kiv.output();
    session.kill();
    host.kill();
}

}  // namespace
}  // namespace kiv
