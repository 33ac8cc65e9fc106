// The payment-site check in the real program: GET /api/payment-legit asks the running Kiv about
// a site that imitates a bank's sign-in page and answers the whole Kiv Check card. Its page and
// its TLS handshake are served by a loopback fake that the settings' test network sends the
// name to, so nothing leaves the machine; the card scores the page as fake. The upstream is a
// dead loopback port.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/persist/secret_box.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
#include "support/fake_public_web.h"
#include "support/kiv_program.h"
#include "support/offline_feeds.h"
#include "support/test_data.h"
#include "support/test_tls.h"

namespace kiv {
namespace {

constexpr std::string_view SITE = "bank-login.kiv.test";

std::string fixture(std::string_view name) {
    std::ifstream in(std::filesystem::path(KIV_FIXTURES) / "wall" / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PaymentLegitRoutesProgram, ABankLookalikePageIsScoredFake) {
    const test::TestTls tls = test::make_test_tls(test::scratch_dir() / "tls");
    test::FakePublicWeb web(tls);
    web.page("/", fixture("brand_mismatch.html"));
    const std::string address = test::FAKE_PUBLIC_ADDRESSES[0];

    const int api_port = platform::system_port(platform::PortProtocol::tcp);
    ASSERT_GT(api_port, 0);
    const std::filesystem::path program = test::program_with_settings(
        "dashboard_port: " + std::to_string(api_port) +
        "\n"
        "block_page_port: 0\n"
        "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
        "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n" +
        test::one_site_testing_yaml(SITE, address, web.https_port(), tls.ca_cert.string()));
    ASSERT_FALSE(program.empty());
    test::Program kiv(program, {});
    ASSERT_TRUE(kiv.read_until("Kiv is running.")) << kiv.output();
    test::ApiClient api(api_port);
    api.set_header("X-Kiv-Token", persist::read_api_token().value_or(""));

    EXPECT_EQ(api.get("/api/payment-legit?domain=%20").json(),
              (Json{{"detail", "domain required"}}));

    const test::ApiAnswer answer = api.get("/api/payment-legit?domain=" + std::string(SITE));
    ASSERT_EQ(answer.status, 200) << answer.body << kiv.output();
    const Json body = answer.json();
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["product"], "kiv_check");
    EXPECT_EQ(body["verdict"], "likely_fake") << body.dump();
    // The card's label is its brief's verdict line.
    ASSERT_TRUE(body["site_brief"].is_object()) << body.dump();
    EXPECT_EQ(body["label"], body["site_brief"]["verdict"]);
    EXPECT_EQ(body["label"], "Impersonator of a known brand");
    EXPECT_EQ(body["soft_line"], body["site_brief"]["verdict"]);
    EXPECT_EQ(body["score_delta"], 28);
    EXPECT_EQ(body["tls"], (Json{{"ok", true}, {"issuer", "Kiv test root"}})) << body.dump();
    // The payment-site look's signals lead, in its order; the name itself has a sign-in kit's
    // shape.
    const Json looked = {
        "clone:unknown",    "tls_ok",     "page_reachable",      "password_form",
        "urgent_scam_copy", "login_copy", "unknown_brand_login", "brand_mismatch:PayPal"};
    ASSERT_GE(body["signals"].size(), looked.size()) << body.dump();
    for (std::size_t i = 0; i < looked.size(); ++i)
        EXPECT_EQ(body["signals"][i], looked[i]) << body.dump();
    EXPECT_EQ(body["title"], "PayPal - Log in to your account");
    EXPECT_EQ(body["health"], Json::object());
    EXPECT_TRUE(body["card_facts"].is_array() && !body["card_facts"].empty()) << body.dump();
    // One look at the page: the payment-site look reads the Check's own.
    ASSERT_EQ(web.requests().size(), 1u);
    EXPECT_EQ(web.requests()[0].host, SITE);

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
