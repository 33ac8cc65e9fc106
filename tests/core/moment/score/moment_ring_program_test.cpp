// The Moment Score's window survives restarts of the real program: the state holds a ring whose
// fresh events make a rush stack, so a burst of tracker look-ups is recorded as a phone-home
// sign, and the ring the program writes keeps the hydrated events and drops the one older than
// 480 s. A second run hydrates what the first wrote. Only built-in tracker names are asked, and
// the upstream is a dead loopback port.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "common/clock.h"
#include "common/json.h"
#include "core/trackers/instance/listen_ports.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"
#include "support/test_data.h"

namespace kiv {
namespace {
namespace asio = boost::asio;
using asio::ip::udp;

constexpr std::string_view SETTINGS =
    "block_page_port: 0\n"
    "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
    "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n";
constexpr std::string_view READY =
    "Kiv is running. Tray is the product. Press Ctrl+C or Quit Kiv to stop.\n";

Json ring_entry(double at, const char* domain, const char* reason, const char* rail,
                const char* stage) {
    return {{"at", at},         {"kind", "host"},      {"domain", domain},
            {"reason", reason}, {"rail", rail},        {"stage", stage},
            {"points", 40},     {"first_seen", false}, {"habit_dampen", 0}};
}

Json stored_ring() {
    std::ifstream file(test::data_dir() / "app_state.json");
    std::stringstream text;
    text << file.rdbuf();
    const std::optional<Json> state = parse_json(text.str());
    const Json* ring = state ? find_member(*state, "moment_ring") : nullptr;
    return ring != nullptr ? *ring : Json::array();
}

std::vector<std::string> domains_of(const Json& ring) {
    std::vector<std::string> domains;
    for (const Json& entry : ring) domains.push_back(entry.value("domain", ""));
    return domains;
}

// Asks the running DNS server for `name` four times: a burst of one tracker host.
void ask_four_times(int port, const std::string& name) {
    asio::io_context io;
    udp::socket socket(io, udp::v4());
    const udp::endpoint server(asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(port));
    for (std::uint16_t id = 1; id <= 4; ++id) {
        const std::string query = test::make_query(id, name);
        socket.send_to(asio::buffer(query), server);
        std::array<char, 1500> answer{};
        udp::endpoint from;
        socket.receive_from(asio::buffer(answer), from);
    }
}

// Waits (bounded) until the program's ring names `domain`.
bool ring_names(const std::string& domain) {
    for (int i = 0; i < 400; ++i) {
        const std::vector<std::string> domains = domains_of(stored_ring());
        if (std::find(domains.begin(), domains.end(), domain) != domains.end()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Runs the program until it has recorded the burst of `tracker`, then stops it.
void run_once(const std::filesystem::path& program, const std::string& tracker) {
    test::Program kiv(program, {});
    ASSERT_TRUE(kiv.read_until(std::string(READY))) << kiv.output();
    const int port = trackers::load_bind_state().value("dns_port", 0);
    ASSERT_GT(port, 0) << kiv.output();
    ask_four_times(port, tracker);
    EXPECT_TRUE(ring_names(tracker)) << stored_ring().dump() << kiv.output();
    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

TEST(MomentRingProgram, TheWindowIsHydratedAtStartAndWrittenBackWithoutEventsOlderThan480s) {
    const double t = now();
    const Json seeded = Json::array({
        ring_entry(t - 600, "old.example", "gift", "gift", "money"),
        ring_entry(t - 30, "anydesk.example", "remote_process", "remote", "remote"),
        ring_entry(t - 20, "cards.example", "gift", "gift", "money"),
    });
    {
        std::filesystem::create_directories(test::data_dir());
        std::ofstream file(test::data_dir() / "app_state.json");
        file << Json{{"state_version", 2}, {"moment_ring", seeded}}.dump(2);
    }
    const std::filesystem::path program = test::program_with_settings(SETTINGS);
    ASSERT_FALSE(program.empty());

    run_once(program, "doubleclick.net");
    const std::vector<std::string> first = domains_of(stored_ring());
    EXPECT_EQ(first,
              (std::vector<std::string>{"anydesk.example", "cards.example", "doubleclick.net"}));
    EXPECT_EQ(stored_ring()[2]["rail"], "phone_home");
    EXPECT_EQ(stored_ring()[2]["reason"], "junk_burst");

    run_once(program, "googlesyndication.com");
    EXPECT_EQ(domains_of(stored_ring()),
              (std::vector<std::string>{"anydesk.example", "cards.example", "doubleclick.net",
                                        "googlesyndication.com"}));
}

}  // namespace
}  // namespace kiv
