// The sensor watch of the real `kiv` program: a program that holds a stand-in camera node open
// (in a device folder given to kiv) shows in the hold feed as a live sensor row, and the device
// watch logs its use once as a device_use event with the row's sentence; once the program ends
// the live row goes. Every wait has a generous bound that only fails the test.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
#include "support/child_process.h"
#include "support/child_role.h"
#include "support/kiv_program.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv {
namespace {
namespace fs = std::filesystem;

// Opens the file it is given, says "up" and holds it until killed.
const test::ChildRole hold_role("sensor_watch.hold", [](const std::vector<std::string>& files) {
    if (files.empty() || std::fopen(files[0].c_str(), "rb") == nullptr) return 1;
    test::tell_test("up");
    test::hold_until_killed();
});

std::vector<Json> items_where(const Json& feed, std::string_view key, std::string_view value) {
    std::vector<Json> found;
    const Json* items = find_member(feed, "items");
    if (items == nullptr || !items->is_array()) return found;
    for (const Json& item : *items)
        if (item.value(std::string(key), "") == value) found.push_back(item);
    return found;
}

TEST(SensorWatchProgram, AProgramHoldingTheCameraShowsLiveAndIsLoggedOnce) {
    const fs::path devices = test::scratch_dir() / "dev";
    fs::create_directories(devices);
    const fs::path camera = devices / "video0";
    std::ofstream(camera) << "";
    const fs::path holder_program = test::scratch_dir() / "kiv-meeting-app";
    std::error_code ec;
    fs::create_hard_link(test::this_program(), holder_program, ec);
    if (ec) fs::copy_file(test::this_program(), holder_program);

    const int api_port = platform::system_port(platform::PortProtocol::tcp);
    ASSERT_GT(api_port, 0);
    const fs::path program =
        test::program_with_settings("dashboard_port: " + std::to_string(api_port) +
                                    "\nblock_page_port: 0\n"
                                    "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
                                    "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n"
                                    "performance:\n  event_flush_seconds: 0.5\n");
    ASSERT_FALSE(program.empty());
    test::Program kiv(program, {}, {.environment = {{"KIV_DEVICE_FOLDER", devices.string()}}});
    ASSERT_TRUE(kiv.read_until("Kiv is running.")) << kiv.output();

    std::smatch link;
    const std::string output = kiv.output();
    ASSERT_TRUE(std::regex_search(output, link, std::regex("(/\\?boot=[A-Za-z0-9_-]{32})\n")))
        << output;
    test::ApiClient page(api_port);
    const std::string cookie = page.get(link[1].str()).header("Set-Cookie").value_or("");
    ASSERT_TRUE(cookie.starts_with("kiv_session=")) << cookie;
    page.set_header("Cookie", cookie.substr(0, cookie.find(';')));

    Json feed = page.get("/api/hold/feed").json();
    EXPECT_TRUE(items_where(feed, "source", "device_privacy").empty()) << feed.dump(2);

    auto holder = std::make_unique<test::Program>(
        holder_program, test::child_role_args("sensor_watch.hold", {camera.string()}));
    ASSERT_TRUE(holder->read_until("up")) << holder->output();

    // Live in the feed from the status read, and logged by the watch's next pass.
    for (int i = 0; i < 600 && (items_where(feed, "source", "device_privacy").empty() ||
                                items_where(feed, "source", "device_use").empty());
         ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        feed = page.get("/api/hold/feed").json();
    }
    const std::vector<Json> live = items_where(feed, "source", "device_privacy");
    ASSERT_EQ(live.size(), 1u) << feed.dump(2);
    EXPECT_EQ(live[0]["headline"], "kiv-meeting-app is using your camera");
    EXPECT_EQ(live[0]["plain"], "kiv-meeting-app is using your camera right now.");
    EXPECT_EQ(live[0]["status"], "live");
    const std::vector<Json> logged = items_where(feed, "source", "device_use");
    ASSERT_EQ(logged.size(), 1u) << feed.dump(2);
    EXPECT_EQ(logged[0]["domain"], "kiv-meeting-app");
    EXPECT_EQ(logged[0]["category"], "sensor");
    EXPECT_EQ(logged[0]["headline"], "Camera: Kiv-meeting-app");
    EXPECT_EQ(feed["pulse"]["session"]["hardware_in_use"], 1) << feed["pulse"].dump(2);

    holder.reset();
    for (int i = 0; i < 600 && !items_where(feed, "source", "device_privacy").empty(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        feed = page.get("/api/hold/feed").json();
    }
    EXPECT_TRUE(items_where(feed, "source", "device_privacy").empty()) << feed.dump(2);
    EXPECT_EQ(items_where(feed, "source", "device_use").size(), 1u) << "logged once";

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
