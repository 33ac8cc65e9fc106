// The page face in the real `kiv` program: a DNS question for a name whose public page imitates a
// bank's sign-in opens a kit pause that the hold feed shows, and asking the name again opens no
// second pause nor a second look at the page. The upstream resolver and the site are loopback
// fakes (the settings' test network sends the name there), so nothing leaves the machine; every
// wait has a generous bound that only fails the test.
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/ip/udp.hpp>

#include "common/asio.h"
#include "core/persist/secret_box.h"
#include "core/trackers/instance/listen_ports.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
#include "support/dns_packets.h"
#include "support/fake_doh_server.h"
#include "support/fake_public_web.h"
#include "support/kiv_program.h"
#include "support/offline_feeds.h"
#include "support/test_data.h"
#include "support/test_tls.h"

namespace kiv {
namespace {

using asio::ip::udp;

constexpr std::string_view SITE = "rosemary-garden.kiv.test";

std::string fixture(std::string_view name) {
    std::ifstream in(std::filesystem::path(KIV_FIXTURES) / "wall" / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The answer code of one query for `name`.
int rcode_of(int port, std::string_view name) {
    asio::io_context io;
    udp::socket client(io, udp::v4());
    client.send_to(
        asio::buffer(test::make_query(9, name)),
        udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    std::array<char, 4096> buffer{};
    const std::size_t got = client.receive(asio::buffer(buffer));
    return got < 12 ? -1 : buffer[3] & 0x0F;
}

// The feed's pending rows on `domain`, once it shows one.
Json holds_on(test::ApiClient& api, std::string_view domain) {
    Json found = Json::array();
    for (int attempt = 0; attempt < 600 && found.empty(); ++attempt) {
        const Json feed = api.get("/api/hold/feed").json();
        if (const Json* items = find_member(feed, "items"); items && items->is_array()) {
            for (const Json& item : *items)
                if (item.value("domain", "") == domain && item.value("status", "") == "pending")
                    found.push_back(item);
        }
        if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found;
}

TEST(PageLookProgram, AnAllowedNameWhosePageImitatesABankOpensOneKitPause) {
    const test::TestTls tls = test::make_test_tls(test::scratch_dir() / "tls");
    test::FakePublicWeb web(tls);
    web.page("/", fixture("brand_mismatch.html"));
    const std::string address = test::FAKE_PUBLIC_ADDRESSES[0];
    test::FakeDohServer upstream(tls, [&](const std::string&, const std::string& query) {
        return test::DohReply{200, test::make_answer(query, {{1, address}})};
    });

    const int api_port = platform::system_port(platform::PortProtocol::tcp);
    ASSERT_GT(api_port, 0);
    const std::filesystem::path program = test::program_with_settings(
        "dashboard_port: " + std::to_string(api_port) +
        "\n"
        "block_page_port: 0\n"
        "upstream_doh: \"" +
        upstream.url() +
        "\"\n"
        "upstream_doh_fallbacks: []\n"
        "doh_extra_ca_file: '" +
        tls.ca_cert.string() + "'\n" +
        test::one_site_testing_yaml(SITE, address, web.https_port(), tls.ca_cert.string()));
    ASSERT_FALSE(program.empty());
    test::Program kiv(program, {});
    ASSERT_TRUE(kiv.read_until("Kiv is running.")) << kiv.output();
    test::ApiClient api(api_port);
    api.set_header("X-Kiv-Token", persist::read_api_token().value_or(""));
    const int dns_port = trackers::load_bind_state().value("dns_port", 0);
    ASSERT_GT(dns_port, 0);

    EXPECT_EQ(rcode_of(dns_port, SITE), 0);
    const Json held = holds_on(api, SITE);
    ASSERT_EQ(held.size(), 1u) << kiv.output();
    EXPECT_EQ(held[0]["hold_class"], "money") << held[0].dump(2);
    // Not the name: the page's face, read by the allowed name's look, opened the kit Check.
    EXPECT_EQ(held[0]["source"], "dns_allow") << held[0].dump(2);
    EXPECT_EQ(held[0]["headline"], "This site is not trusted.");
    EXPECT_EQ(held[0]["band"], "full");
    EXPECT_EQ(held[0]["require_ritual"], true);

    // Asked again: the name is let through, but no second look opens its page nor a pause;
    // what the program still had queued has run once it has stopped.
    const std::size_t page_reads = web.requests().size();
    EXPECT_EQ(rcode_of(dns_port, SITE), 0);
    EXPECT_EQ(holds_on(api, SITE).size(), 1u);
    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
    EXPECT_EQ(web.requests().size(), page_reads);
}

}  // namespace
}  // namespace kiv
