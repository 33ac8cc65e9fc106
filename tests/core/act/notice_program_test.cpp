// The real `kiv` program in a desktop session of the test's own (a session bus and a real
// notification service on a private X server, support/notice_session.h): a DNS question for a
// listed miner and one for a listed name that looks like a real site each bring their notice to
// the service with the title, body and time-out the person is meant to see, and nothing goes to
// the recording stand-in. The upstream is a dead loopback port; every wait has a generous bound
// that only fails the test.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/ip/udp.hpp>

#include "common/asio.h"
#include "core/act/quiet_site_ask.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/voice/kiv_voice_notices.h"
#include "platform/atomic_file.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"
#include "support/notice_session.h"
#include "support/test_data.h"

namespace kiv {
namespace {

using asio::ip::udp;

void ask(int port, std::string_view name) {
    asio::io_context io;
    udp::socket client(io, udp::v4());
    client.send_to(
        asio::buffer(test::make_query(7, name)),
        udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    std::array<char, 4096> buffer{};
    client.receive(asio::buffer(buffer));
}

TEST(NoticeProgram, AMinerAndAQuietSiteReachTheDesktopsNotificationService) {
    std::string why;
    std::optional<test::NoticeSession> session = test::NoticeSession::start(why);
    if (!session) GTEST_SKIP() << "no desktop session to test on: " << why;
    ASSERT_TRUE(session->start_service(why)) << why;
    ASSERT_TRUE(make_private_dirs(trackers::blocklists_dir()));
    ASSERT_TRUE(write_file_atomic(trackers::crypto_miners_path(), "coin-pool.example\n").ok());
    ASSERT_TRUE(write_file_atomic(trackers::privacy_shield_path(), "bakery-town.com\n").ok());
    std::optional<test::StartedKiv> started = test::start_kiv({}, session->options());
    ASSERT_TRUE(started);
    test::Program& kiv = *started->program;
    ASSERT_TRUE(kiv.read_until("Privacy shield added 1")) << kiv.output();

    const std::string miner = "stratum.coin-pool.example";
    ask(started->dns_port, miner);
    ask(started->dns_port, "www.bakery-town.com");
    std::vector<test::ServiceNotice> shown;
    for (int attempt = 0; attempt < 1200 && shown.size() < 2; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = session->shown();
    }
    ASSERT_EQ(shown.size(), 2u) << kiv.output();

    const std::string plain =
        "bakery-town.com is on Kiv's stop list, but it looks like a site people open. Continue "
        "to let it load, or Block to keep it starved.";
    const struct {
        voice::ToastText text;
        long long timeout_ms;
    } expected[] = {
        {voice::notify_site("bakery-town.com", act::QUIET_SITE_HEADLINE, plain), 10000},
        {voice::notify_miner(miner), 12000},
    };
    for (const auto& want : expected) {
        SCOPED_TRACE(want.text.title);
        const auto found = std::find_if(shown.begin(), shown.end(), [&](const auto& notice) {
            return notice.summary == want.text.title;
        });
        ASSERT_NE(found, shown.end());
        EXPECT_EQ(found->app, "Kiv");
        EXPECT_EQ(found->text, want.text.body);
        EXPECT_EQ(found->timeout_ms, want.timeout_ms);
    }
    EXPECT_FALSE(std::filesystem::exists(test::data_dir() / "platform" / "desktop_notices.jsonl"));

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
    EXPECT_NE(kiv.output().find("Windows notification popup: " + expected[1].text.title),
              std::string::npos);
}

}  // namespace
}  // namespace kiv
