// The real `kiv` program and its dashboard: a rule added over HTTP with the session the printed
// link gave starves the name at once in the DNS server and the proxy, and its removal lets the
// name through again; a rule or an approval on a public suffix is refused and changes nothing.
// Every wait has a generous bound that only fails the test.
#include <array>
#include <csignal>
#include <memory>
#include <regex>
#include <string>
#include <vector>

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

// The answer code and the answer count of one query for `name`.
struct DnsAnswer {
    int rcode = -1;
    int answers = -1;
};
DnsAnswer ask_name(int port, std::string_view name = NAME) {
    asio::io_context io;
    udp::socket client(io, udp::v4());
    client.send_to(
        asio::buffer(test::make_query(7, name)),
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

// The program with its upstream down, so a name no rule starves fails (code 2), and a
// dashboard session opened with the link it printed.
class DashboardProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const int api_port = platform::system_port(platform::PortProtocol::tcp);
        ASSERT_GT(api_port, 0);
        const std::filesystem::path program = test::program_with_settings(
            "dashboard_port: " + std::to_string(api_port) +
            "\n"
            "block_page_port: 0\n"
            "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
            "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n");
        ASSERT_FALSE(program.empty());
        kiv_ = std::make_unique<test::Program>(program, std::vector<std::string>{});
        ASSERT_TRUE(kiv_->read_until("Kiv is running.")) << kiv_->output();
        dns_port_ = trackers::load_bind_state().value("dns_port", 0);
        proxy_port_ = trackers::load_bind_state().value("proxy_port", 0);
        ASSERT_GT(dns_port_, 0);
        ASSERT_GT(proxy_port_, 0);

        std::smatch link;
        const std::string output = kiv_->output();
        ASSERT_TRUE(std::regex_search(output, link, std::regex("(/\\?boot=[A-Za-z0-9_-]{32})\n")))
            << output;
        page_ = std::make_unique<test::ApiClient>(api_port);
        const std::string cookie = page_->get(link[1].str()).header("Set-Cookie").value_or("");
        ASSERT_TRUE(cookie.starts_with("kiv_session=")) << cookie;
        page_->set_header("Cookie", cookie.substr(0, cookie.find(';')));
        page_->set_header("Origin", "http://127.0.0.1:" + std::to_string(api_port));
    }
    void TearDown() override {
        if (kiv_ == nullptr) return;
        if (kiv_->running()) kiv_->signal(SIGTERM);
        EXPECT_EQ(kiv_->exit_status(), 0) << kiv_->output();
    }

    std::unique_ptr<test::Program> kiv_;
    std::unique_ptr<test::ApiClient> page_;
    int dns_port_ = 0;
    int proxy_port_ = 0;
};

TEST_F(DashboardProgram, ARuleAddedOverHttpStarvesTheNameAtOnceAndItsRemovalLetsItThrough) {
    const int dns_port = dns_port_;
    const int proxy_port = proxy_port_;
    test::ApiClient& page = *page_;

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
}

TEST_F(DashboardProgram, ARuleOnAPublicSuffixIsRefusedAndStarvesNothing) {
    constexpr std::string_view UNDER_COM = "plain-shop-name.com";
    EXPECT_EQ(ask_name(dns_port_, UNDER_COM).rcode, 2);

    const test::ApiAnswer refused = page_->post("/api/rules", R"({"domain": "com"})");
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(refused.json().value("detail", ""), "Invalid or duplicate domain");
    EXPECT_EQ(refused.json().value("line", ""), "That is a public suffix, not a site: com");
    const test::ApiAnswer approval = page_->post("/api/approved", R"({"domain": "com"})");
    EXPECT_EQ(approval.status, 400) << approval.body;

    // Not answered 127.0.0.1: the query still goes to the (down) upstream.
    const DnsAnswer after = ask_name(dns_port_, UNDER_COM);
    EXPECT_EQ(after.rcode, 2);
    EXPECT_EQ(after.answers, 0);
    EXPECT_EQ(page_->get("/api/rules").json(), Json({{"rules", Json::array()}}));
    EXPECT_EQ(page_->get("/api/approved").json(), Json({{"approved", Json::array()}}));
}

}  // namespace
}  // namespace kiv
