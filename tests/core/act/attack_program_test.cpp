// The real `kiv` program answering DNS questions for listed crypto-miner names: one question
// reaches the attack response, which counts the host, makes the list manager remember it in
// attack_remember.json and hands the miner notice to the desktop (the recording stand-in writes
// it to DATA/platform/desktop_notices.jsonl); a burst of a thousand more leaves the feed's row of
// a resolved hold in place. The upstream is a dead loopback port and only listed names are
// asked, so nothing leaves the machine; every wait has a generous bound that only fails the test.
#include <array>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/ip/udp.hpp>

#include "common/asio.h"
#include "core/persist/app_state.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/voice/kiv_voice_notices.h"
#include "platform/atomic_file.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"
#include "support/test_data.h"

namespace kiv {
namespace {

using asio::ip::udp;

constexpr std::string_view ZONE = "coin-pool.example";  // every name under it is a miner

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Polls `done` until it holds, for at most about a minute.
template <class Done>
bool eventually(Done&& done) {
    for (int attempt = 0; attempt < 1200; ++attempt) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// Sends one question for each name and waits for its answer (a lost one is not asked again).
void ask(int port, const std::vector<std::string>& names) {
    asio::io_context io;
    udp::socket client(io, udp::v4());
    const udp::endpoint server(asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(port));
    std::array<char, 4096> buffer{};
    std::uint16_t id = 1;
    for (const std::string& name : names) {
        client.send_to(asio::buffer(test::make_query(id++, name)), server);
        client.receive(asio::buffer(buffer));
    }
}

int attack_rows(const Json& rows, bool& hold_kept) {
    int attacks = 0;
    hold_kept = false;
    for (const Json& row : rows) {
        attacks += row.value("surface", "") == "attack";
        hold_kept = hold_kept || row.value("id", "") == "hold-kept";
    }
    return attacks;
}

TEST(AttackProgram, AMinerQuestionIsRememberedNoticedAndABurstKeepsTheHoldRow) {
    ASSERT_TRUE(make_private_dirs(trackers::blocklists_dir()));
    ASSERT_TRUE(write_file_atomic(trackers::crypto_miners_path(), std::string(ZONE) + "\n").ok());
    persist::patch(persist::state::FEED_HIGHLIGHTS,
                   Json::array({{{"id", "hold-kept"},
                                 {"surface", "pay"},
                                 {"outcome", "held"},
                                 {"domain", "pay.example"},
                                 {"line", "Kiv held a payment."}}}));
    const std::filesystem::path program = test::program_with_settings(
        "block_page_port: 0\n"
        "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
        "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n");
    ASSERT_FALSE(program.empty());
    test::Program kiv(program, {});
    ASSERT_TRUE(kiv.read_until("Kiv is running.")) << kiv.output();
    ASSERT_TRUE(kiv.read_until("cryptominer / mining-pool hosts")) << kiv.output();
    const int port = trackers::load_bind_state().value("dns_port", 0);
    ASSERT_GT(port, 0) << kiv.output();

    const std::string host = "stratum." + std::string(ZONE);
    ask(port, {host});
    const std::filesystem::path notices = test::data_dir() / "platform" / "desktop_notices.jsonl";
    const voice::ToastText expected = voice::notify_miner(host);
    ASSERT_TRUE(eventually([&] {
        return file_text(notices).find(Json(expected.body).dump()) != std::string::npos;
    })) << file_text(notices)
        << kiv.output();
    const Json notice = Json::parse(file_text(notices).substr(0, file_text(notices).find('\n')));
    EXPECT_EQ(notice["title"], expected.title);
    EXPECT_EQ(notice["timeout"], 12);
    EXPECT_TRUE(eventually([&] {
        return file_text(trackers::attack_remember_path()).find(host) != std::string::npos;
    })) << kiv.output();
    const Json growth = persist::get(persist::state::ATTACK_GROWTH);
    EXPECT_EQ(growth["hosts"][host]["hits"], 1) << growth.dump();
    EXPECT_EQ(growth["hosts"][host]["category"], "miner");

    std::vector<std::string> burst;
    for (int i = 0; i < 1000; ++i)
        burst.push_back("w" + std::to_string(i) + "." + std::string(ZONE));
    ask(port, burst);
    // The burst overflows the pool's bounded hand-off, which drops and counts what it cannot
    // take: the last name is asked again until the response is free to take it.
    const std::string last = "last." + std::string(ZONE);
    ASSERT_TRUE(eventually([&] {
        ask(port, {last});
        return persist::get(persist::state::ATTACK_GROWTH)["hosts"].contains(last);
    })) << persist::get(persist::state::ATTACK_GROWTH).value("total_hits", 0)
        << kiv.output();
    bool hold_kept = false;
    const Json rows = persist::get(persist::state::FEED_HIGHLIGHTS);
    EXPECT_LE(attack_rows(rows, hold_kept), 12) << rows.dump();
    EXPECT_TRUE(hold_kept) << rows.dump();

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
