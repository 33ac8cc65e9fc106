// The real `kiv` program and its dashboard: a rule added over HTTP with the session the printed
// link gave starves the name at once in the DNS server and the proxy, and its removal lets the
// name through again. Every wait has a generous bound that only fails the test.
#include <array>
#include <csignal>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/ip/udp.hpp>

#include "common/asio.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/proxy/proxy_server.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"
#include "support/loopback_client.h"

namespace kiv {
namespace {

using asio::ip::udp;

constexpr std::string_view NAME = "newly.test";

// The answer code and the answer count of one query for NAME.
struct DnsAnswer {
    int rcode = -1;
    int answers = -1;
};
DnsAnswer ask_name(int port) {
    asio::io_context io;
    udp::socket client(io, udp::v4());
    client.send_to(
        asio::buffer(test::make_query(7, NAME)),
        udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    std::array<char, 4096> buffer{};
    const std::size_t got = client.receive(asio::buffer(buffer));
    const std::string reply(buffer.data(), got);
    if (reply.size() < 12) return {};
    return {reply[3] & 0x0F, test::read16(reply, 6)};
}

std::string connect_to_name(int proxy_port) {
    const std::string host = std::string(NAME) + ":443";
    return test::exchange(proxy_port,
                          "CONNECT " + host + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
}

TEST(DashboardProgram, ARuleAddedOverHttpStarvesTheNameAtOnceAndItsRemovalLetsItThrough) {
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
    const int proxy_port = trackers::load_bind_state().value("proxy_port", 0);
    ASSERT_GT(dns_port, 0);
    ASSERT_GT(proxy_port, 0);

    std::smatch link;
    const std::string output = kiv.output();
    ASSERT_TRUE(std::regex_search(output, link, std::regex("(/\\?boot=[A-Za-z0-9_-]{32})\n")))
        << output;
    test::ApiClient page(api_port);
    const std::string cookie = page.get(link[1].str()).header("Set-Cookie").value_or("");
    ASSERT_TRUE(cookie.starts_with("kiv_session=")) << cookie;
    page.set_header("Cookie", cookie.substr(0, cookie.find(';')));
    page.set_header("Origin", "http://127.0.0.1:" + std::to_string(api_port));

    // Before: nothing starves the name (its upstream is down, so the DNS server fails it).
    EXPECT_EQ(ask_name(dns_port).rcode, 2);
    EXPECT_NE(connect_to_name(proxy_port), trackers::STARVE_CLOSE);

    const test::ApiAnswer added = page.post("/api/rules", R"({"domain": "newly.test"})");
    ASSERT_EQ(added.status, 200) << added.body;
    const DnsAnswer starved = ask_name(dns_port);
    EXPECT_EQ(starved.rcode, 0);
    EXPECT_EQ(starved.answers, 1);
    EXPECT_EQ(connect_to_name(proxy_port), trackers::STARVE_CLOSE);
    EXPECT_NE(page.get("/api/rules").body.find("newly.test"), std::string::npos);

    const test::ApiAnswer removed = page.del("/api/rules", R"({"domain": "newly.test"})");
    ASSERT_EQ(removed.status, 200) << removed.body;
    EXPECT_EQ(ask_name(dns_port).rcode, 2);
    EXPECT_NE(connect_to_name(proxy_port), trackers::STARVE_CLOSE);

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
