// The moment intake in the real program: a DNS question for a remembered attack host and one for
// a tracker-shaped name each reach the intake, which cuts the host off (the PAC script then
// routes it to the loopback proxy) and, for the attack host, says so in a quiet tip. Only names
// this test made up are asked, and the upstream is a dead loopback port.
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "common/clock.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "platform/atomic_file.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"
#include "support/test_data.h"

namespace kiv {
namespace {
namespace asio = boost::asio;
using asio::ip::udp;

constexpr std::string_view READY =
    "Kiv is running. Tray is the product. Press Ctrl+C or Quit Kiv to stop.\n";
constexpr std::string_view ATTACK_HOST = "bad-attack.intake.test";
constexpr std::string_view SHAPED_TRACKER = "pixel.shop-intake.test";

std::string settings(int dashboard_port) {
    return "block_page_port: 0\n"
           "dashboard_port: " +
           std::to_string(dashboard_port) +
           "\n"
           "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
           "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n";
}

void ask_once(int port, std::string_view name) {
    asio::io_context io;
    udp::socket socket(io, udp::v4());
    const udp::endpoint server(asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(port));
    socket.send_to(asio::buffer(test::make_query(7, std::string(name))), server);
    std::array<char, 1500> answer{};
    udp::endpoint from;
    socket.receive_from(asio::buffer(answer), from);
}

// Polls (bounded) until `holds` is true of what `read` gives.
template <class Read, class Holds>
bool eventually(Read read, Holds holds) {
    for (int i = 0; i < 400; ++i) {
        if (holds(read())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(IngestProgram, BlockedAttackAndTrackerNamesAreCutOffThroughTheIntake) {
    ASSERT_TRUE(make_private_dirs(trackers::blocklists_dir()));
    const std::map<std::string, trackers::AttackRow> attacks = {
        {std::string(ATTACK_HOST), {.until = now() + 3600, .category = "malware"}}};
    ASSERT_TRUE(
        write_file_atomic(trackers::attack_remember_path(), trackers::attack_file_text(attacks))
            .ok());
    const std::filesystem::path program =
        test::program_with_settings(settings(platform::system_port(platform::PortProtocol::tcp)));
    ASSERT_FALSE(program.empty());
    test::Program kiv(program, {});
    ASSERT_TRUE(kiv.read_until(std::string(READY))) << kiv.output();
    const Json bound = trackers::load_bind_state();
    const int dns_port = bound.value("dns_port", 0);
    const int proxy_port = bound.value("proxy_port", 0);
    ASSERT_GT(dns_port, 0) << kiv.output();
    ASSERT_GT(proxy_port, 0) << kiv.output();

    struct Case {
        std::string_view host;
        std::string log_line;  // what the program says, or empty
    };
    const Case cases[] = {
        {ATTACK_HOST, "Cut off " + std::string(ATTACK_HOST) + " (malware) quietly: starve"},
        {SHAPED_TRACKER, ""},
    };
    test::ApiClient pac(proxy_port);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        ask_once(dns_port, c.host);
        if (!c.log_line.empty()) {
            EXPECT_TRUE(kiv.read_until(c.log_line)) << kiv.output();
        }
        // The starved host is routed to the loopback proxy by name.
        EXPECT_TRUE(eventually([&] { return pac.get("/proxy.pac").body; },
                               [&](const std::string& script) {
                                   return script.find(std::string(c.host)) != std::string::npos;
                               }))
            << pac.get("/proxy.pac").body;
    }
    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
