// The hold feed of the real `kiv` program: a pause opened by hand over the API comes first in
// the tray's five-row feed even when newer tracker blocks (real DNS questions for built-in
// tracker names) fill the rows behind it, and the pulse says a Check is open. Only built-in
// names are asked and the upstream is a dead loopback port; every wait has a generous bound that
// only fails the test.
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/ip/udp.hpp>

#include "common/asio.h"
#include "core/trackers/instance/listen_ports.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"
#include "support/test_data.h"

namespace kiv {
namespace {

using asio::ip::udp;

// Built-in tracker names that read as no brand's: a dashed one (google-analytics.com) reads as a
// lookalike of its brand, which in the money moment the hand-opened pause starts opens a card of
// its own.
constexpr std::array<std::string_view, 6> TRACKERS = {
    "doubleclick.net",       "googlesyndication.com", "googleadservices.com",
    "scorecardresearch.com", "googletagmanager.com",  "adnxs.com"};

void ask(int port, std::string_view name) {
    asio::io_context io;
    udp::socket client(io, udp::v4());
    client.send_to(
        asio::buffer(test::make_query(9, name)),
        udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    std::array<char, 1500> answer{};
    client.receive(asio::buffer(answer));
}

std::size_t event_rows(const Json& feed) {
    std::size_t rows = 0;
    const Json* items = find_member(feed, "items");
    if (items == nullptr || !items->is_array()) return 0;
    for (const Json& item : *items)
        if (item.value("id", "").starts_with("evt-")) ++rows;
    return rows;
}

TEST(HoldFeedProgram, AHandOpenedPauseLeadsTheTraysFeedAheadOfNewerBlocks) {
    // Normal mode, so tracker blocks are rows of the feed rather than left out.
    std::filesystem::create_directories(test::data_dir());
    std::ofstream(test::data_dir() / "app_state.json")
        << Json{{"state_version", 2}, {"hold_quiet_mode", "normal"}}.dump();
    const int api_port = platform::system_port(platform::PortProtocol::tcp);
    ASSERT_GT(api_port, 0);
    const std::filesystem::path program = test::program_with_settings(
        "dashboard_port: " + std::to_string(api_port) +
        "\nblock_page_port: 0\n"
        "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
        "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n");
    ASSERT_FALSE(program.empty());
    test::Program kiv(program, {});
    ASSERT_TRUE(kiv.read_until("Kiv is running.")) << kiv.output();
    const int dns_port = trackers::load_bind_state().value("dns_port", 0);
    ASSERT_GT(dns_port, 0);

    std::smatch link;
    const std::string output = kiv.output();
    ASSERT_TRUE(std::regex_search(output, link, std::regex("(/\\?boot=[A-Za-z0-9_-]{32})\n")))
        << output;
    test::ApiClient page(api_port);
    const std::string cookie = page.get(link[1].str()).header("Set-Cookie").value_or("");
    ASSERT_TRUE(cookie.starts_with("kiv_session=")) << cookie;
    page.set_header("Cookie", cookie.substr(0, cookie.find(';')));
    page.set_header("Origin", "http://127.0.0.1:" + std::to_string(api_port));

    const test::ApiAnswer opened =
        page.post("/api/money-pause/manual", R"({"note": "The caller says my bank is locked"})");
    ASSERT_EQ(opened.status, 200) << opened.body;
    const Json hold = opened.json()["hold"];
    ASSERT_TRUE(hold.is_object()) << opened.body;

    for (const std::string_view name : TRACKERS) ask(dns_port, name);
    Json full;
    for (int i = 0; i < 400 && event_rows(full) < TRACKERS.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        full = page.get("/api/hold/feed").json();
    }
    ASSERT_GE(event_rows(full), TRACKERS.size()) << full.dump(2);

    const test::ApiAnswer tray = page.get("/api/hold/feed?limit=5");
    ASSERT_EQ(tray.status, 200) << tray.body;
    const Json feed = tray.json();
    ASSERT_EQ(feed["items"].size(), 5u) << tray.body;
    EXPECT_EQ(feed["items"][0]["id"], hold["id"]);
    EXPECT_EQ(feed["items"][0]["hold_class"], "money");
    EXPECT_EQ(feed["items"][0]["cta_primary"], "Open note");
    EXPECT_EQ(feed["items"][1]["hold_class"], "network");
    EXPECT_EQ(feed["pending_count"], 1);
    EXPECT_EQ(feed["pulse"]["state"], "check_open");
    EXPECT_EQ(feed["pulse"]["title"], "Hang on");
    // A pause opened by hand names no host.
    EXPECT_EQ(hold["domain"], "");
    EXPECT_EQ(feed["pulse"]["tray_title"], "Kiv. Hang on");
    EXPECT_EQ(feed["pulse"]["session"]["blocks"], TRACKERS.size());
    EXPECT_EQ(feed["pulse"]["session"]["trackers_stopped"], TRACKERS.size());
    // The scope card of the running parts: the DNS server and the proxy listen.
    EXPECT_EQ(feed["scope"]["watching"], true) << feed["scope"].dump(2);
    EXPECT_EQ(feed["scope"]["quiet_mode"], "normal");
    EXPECT_EQ(feed["scope"]["capabilities"]["kiv_check"], true);

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
