// The real `kiv` program and the dashboard's block page pressed as anything on this PC can press
// it, without the API token: a link that calls a miner host a tracker lets it through neither
// for a while nor for good, and its DNS answer stays the sinkhole's, while a tracker host's page
// still works. Every wait has a generous bound that only fails the test.
#include <array>
#include <csignal>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/ip/udp.hpp>

#include "common/asio.h"
#include "common/json.h"
#include "core/trackers/instance/listen_ports.h"
#include "platform/atomic_file.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"
#include "support/test_data.h"

namespace kiv {
namespace {

using asio::ip::udp;

constexpr std::string_view MINER = "pool.miner.test";
constexpr std::string_view TRACKER = "www.google-analytics.com";

// The answer code, the answer count and the last answer's IPv4 address of one A query.
struct DnsAnswer {
    int rcode = -1;
    int answers = -1;
    std::string address;
};
DnsAnswer ask(int port, std::string_view name) {
    asio::io_context io;
    udp::socket client(io, udp::v4());
    client.send_to(
        asio::buffer(test::make_query(11, name)),
        udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    std::array<char, 4096> buffer{};
    const std::size_t got = client.receive(asio::buffer(buffer));
    const std::string reply(buffer.data(), got);
    if (reply.size() < 12) return {};
    DnsAnswer answer{reply[3] & 0x0F, test::read16(reply, 6), {}};
    if (answer.answers > 0 && reply.size() >= 16) {
        const auto byte = [&](std::size_t i) {
            return std::to_string(static_cast<unsigned char>(reply[reply.size() - 4 + i]));
        };
        answer.address = byte(0) + "." + byte(1) + "." + byte(2) + "." + byte(3);
    }
    return answer;
}

// The token the buttons of the dashboard's page for this link carry.
std::string page_token(test::ApiClient& client, std::string_view host, std::string_view category) {
    const test::ApiAnswer page =
        client.get("/blocked?host=" + std::string(host) + "&category=" + std::string(category));
    const std::string start = "var KIV_TOKEN = \"";
    const auto from = page.body.find(start);
    if (page.status != 200 || from == std::string::npos) return "<no page>";
    const auto at = from + start.size();
    return page.body.substr(at, page.body.find('"', at) - at);
}

int press(test::ApiClient& client, std::string_view path, std::string_view host,
          std::string_view category) {
    const std::string token = page_token(client, host, category);
    return client.post(std::string(path), Json{{"domain", host}, {"token", token}}.dump()).status;
}

TEST(BlockPageProgram, ALinkCallingAMinerHostATrackerCannotLetItThrough) {
    ASSERT_TRUE(make_private_dirs(test::data_dir() / "blocklists"));
    ASSERT_TRUE(write_file_atomic(test::data_dir() / "blocklists" / "crypto_miners.txt",
                                  std::string(MINER) + "\n")
                    .ok());
    const int api_port = platform::system_port(platform::PortProtocol::tcp);
    ASSERT_GT(api_port, 0);
    const std::filesystem::path program = test::program_with_settings(
        "dashboard_port: " + std::to_string(api_port) +
        "\n"
        "block_page_port: 0\n"
        "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
        "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n");
    ASSERT_FALSE(program.empty());
    test::Program kiv(program, {});
    ASSERT_TRUE(kiv.read_until("Kiv is running.")) << kiv.output();
    const int dns_port = trackers::load_bind_state().value("dns_port", 0);
    ASSERT_GT(dns_port, 0);

    // The miner host goes to the sinkhole; the tracker host is starved.
    const DnsAnswer before = ask(dns_port, MINER);
    EXPECT_EQ(before.rcode, 0);
    EXPECT_EQ(before.address, "127.0.0.1");
    EXPECT_EQ(ask(dns_port, TRACKER).address, "0.0.0.0");

    // As the page served by the dashboard posts: its own origin, JSON, no API token.
    test::ApiClient page(api_port);
    page.set_header("Origin", "http://127.0.0.1:" + std::to_string(api_port));
    for (const char* path : {"/api/blocked/never", "/api/blocked/continue"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(press(page, path, MINER, "tracker"), 401);
    }
    const DnsAnswer after = ask(dns_port, MINER);
    EXPECT_EQ(after.rcode, 0);
    EXPECT_EQ(after.answers, 1);
    EXPECT_EQ(after.address, "127.0.0.1");

    // The same press for a tracker host works: the name is then sent upstream, which is down.
    EXPECT_EQ(press(page, "/api/blocked/never", TRACKER, "tracker"), 200);
    EXPECT_EQ(ask(dns_port, TRACKER).rcode, 2);

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
