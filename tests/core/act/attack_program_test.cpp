// The real `kiv` program answering DNS questions for listed crypto-miner names: one question
// reaches the attack response, which counts the host, makes the list manager remember it in
// attack_remember.json and hands the miner notice to the desktop (the recording stand-in writes
// it to DATA/platform/desktop_notices.jsonl), and the alert inbox route lists the catch beside
// the shipped note that was toasted at start, and the while-away summary counts it; a host the
// person asked never to starve is still cut as a threat; a burst of a thousand more leaves the
// feed's row of a resolved hold in place. The upstream is a dead loopback port and only listed
// names are asked, so nothing leaves the machine; every wait has a generous bound that only fails
// the test.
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
#include "core/persist/secret_box.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/voice/kiv_voice_notices.h"
#include "platform/atomic_file.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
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
    const int api_port = platform::system_port(platform::PortProtocol::tcp);
    ASSERT_GT(api_port, 0);
    const std::filesystem::path program = test::program_with_settings(
        "dashboard_port: " + std::to_string(api_port) +
        "\n"
        "block_page_port: 0\n"
        "performance:\n  event_flush_seconds: 1\n"
        "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
        "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n");
    ASSERT_FALSE(program.empty());
    ASSERT_TRUE(write_file_atomic(program.parent_path() / "config" / "notes.json",
                                  R"({"notes": [{"id": "welcome", "title": "Hello from Kiv",
                                                 "body": "Kiv <b>watches</b> quietly.",
                                                 "at": "2026-01-01T09:00:00Z"}]})")
                    .ok());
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
    std::vector<Json> shown;
    {
        std::ifstream lines(notices);
        for (std::string line; std::getline(lines, line);) shown.push_back(Json::parse(line));
    }
    ASSERT_EQ(shown.size(), 2u) << file_text(notices);
    // The shipped note was toasted at start, its markup as typed.
    EXPECT_EQ(shown[0]["title"], "Hello from Kiv");
    EXPECT_EQ(shown[0]["body"], "Kiv <b>watches</b> quietly.");
    EXPECT_EQ(shown[0]["timeout"], 8);
    EXPECT_EQ(shown[1]["title"], expected.title);
    EXPECT_EQ(shown[1]["timeout"], 12);
    EXPECT_TRUE(eventually([&] {
        return file_text(trackers::attack_remember_path()).find(host) != std::string::npos;
    })) << kiv.output();
    const Json growth = persist::get(persist::state::ATTACK_GROWTH);
    EXPECT_EQ(growth["hosts"][host]["hits"], 1) << growth.dump();
    EXPECT_EQ(growth["hosts"][host]["category"], "miner");

    test::ApiClient api(api_port);
    api.set_header("X-Kiv-Token", persist::read_api_token().value_or(""));
    api.set_header("Origin", "http://127.0.0.1:" + std::to_string(api_port));
    // The store writes its rows every second here; the inbox route takes 40 asks a minute.
    Json items;
    for (int attempt = 0; attempt < 30; ++attempt) {
        items = api.get("/api/alerts").json()["items"];
        if (items.dump().find("catch:unsafe:" + host) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_EQ(items.size(), 2u) << items.dump();
    EXPECT_EQ(items[0]["id"], "catch:unsafe:" + host) << items.dump();
    EXPECT_EQ(items[1]["id"], "note:welcome") << items.dump();
    const test::ApiAnswer seen = api.post("/api/alerts/seen");
    ASSERT_EQ(seen.status, 200) << seen.body;
    EXPECT_EQ(seen.json()["unread"], 0) << seen.body;

    // The while-away summary counts the stored block; Ease never lets a threat through, so
    // the host kept by the person is blocked and counted again.
    const Json away = api.get("/api/comfort/away").json();
    EXPECT_EQ(away.value("unsafe_stopped", 0), 1) << away.dump();
    const test::ApiAnswer kept =
        api.post("/api/comfort/never-starve", Json{{"domain", host}}.dump());
    ASSERT_EQ(kept.status, 200) << kept.body;
    ask(port, {host});
    EXPECT_TRUE(eventually([&] {
        return persist::get(persist::state::ATTACK_GROWTH)["hosts"][host].value("hits", 0) == 2;
    })) << persist::get(persist::state::ATTACK_GROWTH).dump();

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
