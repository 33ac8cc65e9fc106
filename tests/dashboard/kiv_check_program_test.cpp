// The Kiv Check in the real `kiv` program: a DNS question for a lookalike of a money brand opens
// a pause whose pending row carries the Check's card, and the on-demand Check answers a
// practice host's card without opening anything. Page looks resolve no name (offline_feeds.h),
// the upstream is a dead loopback port, and every wait has a generous bound that only fails the
// test.
#include <poll.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "common/json.h"
#include "core/persist/secret_box.h"
#include "core/trackers/instance/listen_ports.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"
#include "support/offline_feeds.h"
#include "support/port_holder.h"

namespace kiv {
namespace {
namespace asio = boost::asio;
using asio::ip::udp;

// SetUp looks for exactly this text in the program's output, so it has to match what the program
// prints, line break included; otherwise read_until fails there and no test body of this fixture
// runs.
constexpr std::string_view READY =
    "Kiv is running. Tray is the product. Press Ctrl+C or Quit Kiv to stop.\n";
// The digit 1 takes the place of the letter l. The DNS question, the search in the pending list
// and the expected `domain` values use this one constant, so they cannot drift apart.
constexpr std::string_view LOOKALIKE = "paypa1-login.com";

// Sends one question and blocks until a datagram comes back. Its content is dropped, because the
// caller only needs the program to have taken the name. Asio's overloads without an error code
// throw, so a socket error ends the test. Use answered() where a missing reply should be counted
// and not waited for.
void ask_name(int port, std::string_view name) {
    asio::io_context io;
    udp::socket client(io, udp::v4());
    client.send_to(
        asio::buffer(test::make_query(9, name)),
        udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    std::array<char, 4096> buffer{};
    client.receive(asio::buffer(buffer));
}

// The pending pause on `domain`, once the program has opened one.
Json pending_on(test::ApiClient& api, std::string_view domain) {
    // 400 rounds with a 50 ms sleep give the program at least 20 seconds, plus the time of the
    // requests; a match returns at once.
    for (int attempt = 0; attempt < 400; ++attempt) {
        const Json listed = api.get("/api/check/pending").json();
        // An answer without a `pending` array counts as "nothing yet" and is asked for again, not
        // reported as a failure.
        if (const Json* pending = find_member(listed, "pending"); pending && pending->is_array()) {
            for (const Json& pause : *pending)
                if (pause.value("domain", "") == domain) return pause;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // This becomes a JSON null, which the caller tells apart from a found pause with is_object().
    return nullptr;
}

// Whether a query for `name` got an answer within five seconds.
bool answered(int port, std::string_view name) {
    asio::io_context io;
    // Each question gets a socket of its own, so a late reply to an earlier question is not
    // normally read as the answer to this one.
    udp::socket client(io, udp::v4());
    client.send_to(
        asio::buffer(test::make_query(9, name)),
        udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    pollfd ready{.fd = client.native_handle(), .events = POLLIN, .revents = 0};
    // The receive below would block without end, so poll waits first. It returns 1 when the socket
    // has something to read, 0 when the 5000 ms are over and -1 on an error; the last two both
    // count as unanswered.
    if (poll(&ready, 1, 5000) != 1) return false;
    std::array<char, 4096> buffer{};
    // A DNS header is 12 bytes long, so a shorter datagram is no answer. Neither the id nor the
    // records are looked at.
    return client.receive(asio::buffer(buffer)) >= 12;
}

// Each test gets a program process of its own, started in SetUp and stopped in TearDown, so state
// such as the practice rotation starts afresh. SetUp calls the virtual testing_yaml(), so a
// derived fixture has to prepare whatever its override reads before it calls this SetUp.
class KivCheckProgram : public testing::Test {
protected:
    // Settings of the test's own beyond the ports; empty: page looks resolve no name.
    virtual std::string testing_yaml() const { return {}; }

    void SetUp() override {
        // The port is chosen before the program starts, because the settings, the client and the
        // Origin header all have to name the same number.
        api_port_ = platform::system_port(platform::PortProtocol::tcp);
        ASSERT_GT(api_port_, 0);
        // The fallback list is set along with the upstream, so that both lead to the dead port.
        // testing_yaml() comes last, after a line break, so its text starts on a line of its own.
        const std::filesystem::path program = test::program_with_settings(
            "dashboard_port: " + std::to_string(api_port_) +
            "\nblock_page_port: 0\n"
            "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
            "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n" +
            testing_yaml());
        ASSERT_FALSE(program.empty());
        kiv_ = std::make_unique<test::Program>(program, std::vector<std::string>{});
        ASSERT_TRUE(kiv_->read_until(std::string(READY))) << kiv_->output();
        api_ = std::make_unique<test::ApiClient>(api_port_);
        // The token is read only after the program has reported that it runs. If none can be read,
        // the header is sent empty and SetUp itself does not fail.
        api_->set_header("X-Kiv-Token", persist::read_api_token().value_or(""));
        api_->set_header("Origin", "http://127.0.0.1:" + std::to_string(api_port_));
    }

    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, and then there may be no
        // program to stop.
        if (!kiv_) return;
        // By default SIGTERM kills a process; the expected status 0 asks for an orderly exit
        // instead.
        kiv_->signal(SIGTERM);
        EXPECT_EQ(kiv_->exit_status(), 0) << kiv_->output();
    }

    int api_port_ = 0;
    std::unique_ptr<test::Program> kiv_;
    // Declared after the program, so the client is destroyed before it.
    std::unique_ptr<test::ApiClient> api_;
};

TEST_F(KivCheckProgram, ALookalikeNameOpensAPauseThatCarriesTheCheck) {
    // The settings name no DNS port, so the test learns it from the bind state the program has
    // saved; 0 stands for "not recorded" and stops the test.
    const int dns_port = trackers::load_bind_state().value("dns_port", 0);
    ASSERT_GT(dns_port, 0) << kiv_->output();
    ask_name(dns_port, LOOKALIKE);
    // The DNS reply may arrive before the pause is listed, so the list is polled and not read
    // once.
    const Json pause = pending_on(*api_, LOOKALIKE);
    ASSERT_TRUE(pause.is_object()) << kiv_->output();
    const Json& card = pause["kiv_check"];
    ASSERT_TRUE(card.is_object()) << pause.dump(2);
    EXPECT_EQ(card["product"], "kiv_check");
    const std::string verdict = card.value("verdict", "");
    // Either verdict is accepted. The one that came is then the expected value for the pause row
    // and for the on-demand answer, so the test pins their agreement and not one exact grade.
    EXPECT_TRUE(verdict == "caution" || verdict == "likely_fake") << card.dump(2);
    EXPECT_EQ(card["domain"], LOOKALIKE);
    // The page was not got back, so the name's own fact carries the card.
    const Json& signals = card["signals"];
    EXPECT_NE(std::find(signals.begin(), signals.end(), "lookalike:PayPal"), signals.end())
        << card.dump(2);
    EXPECT_EQ(card["reach"]["depth"], "could_not_see");
    EXPECT_EQ(pause["check_verdict"], verdict);
    EXPECT_EQ(pause["legit"], card) << "the same card under both keys";

    // The Check on demand says the same of the name, and its clear-off answers the Trackers
    // card with what it cleared.
    const test::ApiAnswer asked = api_->get("/api/kiv-check?domain=" + std::string(LOOKALIKE));
    ASSERT_EQ(asked.status, 200) << asked.body;
    const Json fresh = asked.json();
    EXPECT_EQ(fresh["ok"], true);
    EXPECT_EQ(fresh["product"], "kiv_check");
    EXPECT_EQ(fresh["verdict"], verdict) << fresh.dump(2);
    EXPECT_EQ(fresh["domain"], LOOKALIKE);
    EXPECT_EQ(fresh["health"], Json::object());
    EXPECT_TRUE(fresh["site_brief"].is_object()) << fresh.dump(2);
    EXPECT_EQ(fresh["site_brief"]["devices"].size(), 4u);
    // The label follows the verdict inside the brief, not the card's own `verdict` word.
    EXPECT_EQ(fresh["label"], fresh["site_brief"]["verdict"]);
    const test::ApiAnswer cleared = api_->post("/api/kiv-check/clear");
    ASSERT_EQ(cleared.status, 200) << cleared.body;
    const Json off = cleared.json();
    // Only the presence of `cleared` is pinned, not its value.
    EXPECT_TRUE(off.contains("cleared")) << cleared.body;
}

TEST_F(KivCheckProgram, APracticeHostGetsThePracticeCardAndADomainIsRequired) {
    const test::ApiAnswer practice = api_->get("/api/kiv-check?domain=pay-now.practice.invalid");
    ASSERT_EQ(practice.status, 200) << practice.body;
    const Json card = practice.json();
    EXPECT_EQ(card["ok"], true);
    EXPECT_EQ(card["verdict"], "caution");
    EXPECT_EQ(card["label"], "Practice");
    EXPECT_EQ(card["kicker"], "ONLY PRACTICE");
    EXPECT_EQ(card["score_delta"], 20);
    EXPECT_EQ(card["reach"]["error"], "practice");
    // Depth `name` means that the name alone was judged, unlike the `could_not_see` of the
    // lookalike card, where a page look got nothing back.
    EXPECT_EQ(card["reach"]["depth"], "name");
    EXPECT_EQ(card["plain"], "This is only practice. Kiv never opens a real page for this.");

    // %20 decodes to one space: the parameter is there but blank, and it is refused as if no
    // domain had been given.
    const test::ApiAnswer missing = api_->get("/api/kiv-check?domain=%20");
    EXPECT_EQ(missing.status, 400) << missing.body;
    EXPECT_EQ(missing.json()["detail"], "domain required");
    // The same clear-off as the Trackers card's, under the Check's name.
    const test::ApiAnswer cleared = api_->post("/api/kiv-check/clear");
    EXPECT_EQ(cleared.status, 200) << cleared.body;
}

TEST_F(KivCheckProgram, AWalletAddressGetsTheWalletCardWithoutAnyLook) {
    const std::string address = "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy";
    const test::ApiAnswer answer = api_->get("/api/kiv-check?domain=" + address);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json card = answer.json();
    EXPECT_EQ(card["wallet"], true) << answer.body;
    EXPECT_EQ(card["listed"], false);
    // Absence from the report list is no good mark: the verdict stays `unknown` and the card still
    // carries a score of 8.
    EXPECT_EQ(card["verdict"], "unknown");
    EXPECT_EQ(card["label"], "Not on the report list");
    EXPECT_EQ(card["score_delta"], 8);
    EXPECT_EQ(card["surface"], "pay");
    // The address came in through the `domain` parameter, but the card leaves `domain` empty and
    // hands the text back under the reach's `url`.
    EXPECT_EQ(card["domain"], "");
    EXPECT_EQ(card["reach"]["depth"], "name");
    EXPECT_EQ(card["reach"]["url"], address);
}

TEST_F(KivCheckProgram, TryAFakeLinkRotatesThePacksAndItsHostGetsThePracticeCard) {
    const test::ApiAnswer first = api_->post("/api/try-a-fake-link");
    ASSERT_EQ(first.status, 200) << first.body;
    const Json gift = first.json();
    EXPECT_EQ(gift["kind"], "gift");
    EXPECT_EQ(gift["message"], "This is only practice. Kiv Check will open.");
    EXPECT_EQ(gift["hold"]["practice_name"], "fake payment");
    EXPECT_EQ(gift["hold"]["kicker"], "ONLY PRACTICE");
    const std::string domain = gift["hold"].value("domain", "");
    // Fatal, because the last request of this test is built from this host.
    ASSERT_TRUE(domain.ends_with(".kiv-practice.invalid")) << first.body;
    // The order of the posts matters: in a fresh program the first post without a kind gives
    // `gift` and the second `link`. The third names its kind in the query.
    EXPECT_EQ(api_->post("/api/try-a-fake-link").json()["kind"], "link");
    const test::ApiAnswer walk = api_->post("/api/try-a-fake-link?kind=ticket");
    EXPECT_EQ(walk.json()["hold"]["action"], "walk") << walk.body;

    const Json card = api_->get("/api/kiv-check?domain=" + domain).json();
    EXPECT_EQ(card["label"], "Practice") << card.dump(2);
    EXPECT_EQ(card["domain"], domain);
}

TEST_F(KivCheckProgram, TheScopeCardReadsTheRunningParts) {
    const test::ApiAnswer answer = api_->get("/api/kiv/scope");
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json card = answer.json();
    EXPECT_EQ(card["ok"], true);
    EXPECT_EQ(card["headline"], "You can go. Kiv stays on this PC.");
    // The DNS server and the proxy listen, so the health probe says Kiv is watching.
    EXPECT_EQ(card["watching"], true) << answer.body;
    EXPECT_EQ(card["capabilities"]["kiv_check"], true);
    // Just `off` is ruled out; which other status the card shows is left open.
    EXPECT_NE(card["effectiveness"]["status"], "off") << answer.body;
    EXPECT_EQ(card["quiet_mode_label"], "Stay safe");
}

// A public page whose server takes the connection and never says a word.
class SilentSiteProgram : public KivCheckProgram {
protected:
    // Runs inside the base SetUp and reads silent_port_, which must be set by then, or the
    // settings would name port 0.
    std::string testing_yaml() const override {
        return test::one_site_testing_yaml("silent-shop.example.com", "93.184.216.34",
                                           silent_port_);
    }

    void SetUp() override {
        silent_port_ = platform::system_port(platform::PortProtocol::tcp);
        ASSERT_GT(silent_port_, 0);
        silent_ = std::make_unique<test::PortHolder>("127.0.0.1", silent_port_,
                                                     test::HoldOptions{.tcp = true});
        // Last on purpose: the program starts in here, and by then the port has to be both chosen
        // and held. If the check above fails, the base SetUp never runs and TearDown finds no
        // program.
        KivCheckProgram::SetUp();
    }

    int silent_port_ = 0;
    // Held until the fixture is destroyed, which comes after TearDown has stopped the program, so
    // the port stays taken for the program's whole run.
    std::unique_ptr<test::PortHolder> silent_;
};

TEST_F(SilentSiteProgram, ASilentSiteGivesTheFogCardWhileDnsAnswersKeepFlowing) {
    const int dns_port = trackers::load_bind_state().value("dns_port", 0);
    ASSERT_GT(dns_port, 0) << kiv_->output();
    // The request blocks until the Check is done, so it runs on a thread of its own with its own
    // client, while this thread goes on asking DNS questions.
    std::future<test::ApiAnswer> checked = std::async(std::launch::async, [&] {
        test::ApiClient client(api_port_);
        client.set_header("X-Kiv-Token", persist::read_api_token().value_or(""));
        return client.get("/api/kiv-check?domain=silent-shop.example.com");
    });
    int asked = 0;
    int got = 0;
    // A wait of zero seconds only looks whether the Check has finished. The pace of the loop comes
    // from answered(), which returns on a reply or after five seconds.
    while (checked.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        ++asked;
        got += answered(dns_port, "doubleclick.net") ? 1 : 0;
    }
    // Without this, a Check that ended at once would leave both counters at 0 and the comparison
    // below would pass without a single question.
    EXPECT_GT(asked, 0);
    EXPECT_EQ(got, asked) << "a DNS question went unanswered while the Check waited";
    const test::ApiAnswer answer = checked.get();
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json card = answer.json();
    EXPECT_EQ(card["verdict"], "unknown") << answer.body;
    // A page that could not be seen moves the score neither way.
    EXPECT_EQ(card["score_delta"], 0);
    EXPECT_EQ(card["reach"]["depth"], "could_not_see");
    // The TLS handshake timed out before the page did: both are what the card says.
    EXPECT_EQ(card["signals"], (Json{"tls_fail_or_unreachable", "could_not_see"})) << answer.body;
}

}  // namespace
}  // namespace kiv
