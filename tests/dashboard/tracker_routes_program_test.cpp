// The real `kiv` program and its Trackers card: a look-up of a built-in tracker name over UDP is
// counted on the card, and the card's clear-off takes it off this PC again. The upstream is a
// dead loopback port and only a listed name is asked, so nothing leaves the machine. Every wait
// has a generous bound that only fails the test.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "common/json.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"

namespace kiv {
namespace {
namespace asio = boost::asio;
using asio::ip::udp;

constexpr std::string_view TRACKER = "doubleclick.net";

// The answer code of one query for `name`.
int ask_name(int port, std::string_view name) {
    asio::io_context io;
    udp::socket client(io, udp::v4());
    client.send_to(
        asio::buffer(test::make_query(9, name)),
        udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    std::array<char, 4096> buffer{};
    const std::size_t got = client.receive(asio::buffer(buffer));
    return got >= 12 ? buffer[3] & 0x0F : -1;
}

// The card, read until it counts a block today (bounded); the last card read either way.
Json card_once_counted(test::ApiClient& client) {
    Json card;
    for (int i = 0; i < 400; ++i) {
        card = client.get("/api/trackers").json();
        if (card.value("today_hits", 0) >= 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return card;
}

TEST(TrackerRoutesProgram, ALookedUpTrackerIsCountedAndTheClearOffTakesItOff) {
    std::optional<test::StartedKiv> started = test::start_kiv();
    ASSERT_TRUE(started);
    test::Program& kiv = *started->program;
    test::ApiClient& client = *started->api;
    const int dns_port = started->dns_port;
    ASSERT_GT(dns_port, 0) << kiv.output();

    const Json before = client.get("/api/trackers").json();
    EXPECT_EQ(before["today_hits"], 0) << before.dump();

    ASSERT_EQ(ask_name(dns_port, TRACKER), 0);  // starved: answered by Kiv itself
    const Json counted = card_once_counted(client);
    ASSERT_EQ(counted["today_hits"], 1) << counted.dump() << kiv.output();
    ASSERT_EQ(counted["hosts"].size(), 1u) << counted.dump();
    EXPECT_EQ(counted["hosts"][0]["domain"], TRACKER);
    EXPECT_EQ(counted["hosts"][0]["who"], "Google advertising");

    const test::ApiAnswer cleared = client.post("/api/trackers/clear", "");
    ASSERT_EQ(cleared.status, 200) << cleared.body;
    const Json answer = cleared.json();
    EXPECT_GE(answer.value("cleared", 0), 1) << answer.dump();
    EXPECT_EQ(answer["line"],
              "Cleared off this PC. No trackers for now. Kiv cannot erase lists companies already "
              "sold.");

    const Json after = client.get("/api/trackers").json();
    EXPECT_EQ(after["today_hits"], 0) << after.dump();
    EXPECT_EQ(after["past_hits"], 0);
    EXPECT_EQ(after["hosts"], Json::array());
    EXPECT_EQ(after["now"], Json::array());

    // The history keeps the clear-off itself, as Kiv's row and as the person's own line.
    const Json events = client.get("/api/events?limit=10").json();
    std::vector<std::string> kinds;
    for (const Json& event : events["events"])
        kinds.push_back(event.value("type", "") + " " + event.value("domain", ""));
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "quiet_clear this-pc"), kinds.end())
        << events.dump();
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "user_change "), kinds.end()) << events.dump();
    EXPECT_EQ(std::find(kinds.begin(), kinds.end(), "dns_block " + std::string(TRACKER)),
              kinds.end())
        << events.dump();

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
