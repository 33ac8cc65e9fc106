// The real `kiv` program answering held rows through its one decide door: a pause opened by hand
// is answered once and a second answer is refused as closed; a stored block event, made by a
// real DNS query for a built-in tracker name, is allowed through the door by its feed id, which
// approves that event's own host (not the one the body names) so the DNS server lets it through.
// The upstream is a dead loopback port; every wait has a generous bound that only fails the test.
#include <array>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/ip/udp.hpp>

#include "common/asio.h"
#include "core/moment/pause/pause_answers.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"

namespace kiv {
namespace {

using asio::ip::udp;

constexpr std::string_view TRACKER = "doubleclick.net";  // starved by the built-in list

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

// The id of the newest stored event on `domain`, once the program has stored one.
std::optional<std::int64_t> event_on(test::ApiClient& api, std::string_view domain) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const Json listed = api.get("/api/events?limit=50").json();
        const Json* events = find_member(listed, "events");
        if (events != nullptr && events->is_array()) {
            for (const Json& event : *events) {
                if (event.value("domain", "") == domain) return event.value("id", std::int64_t{0});
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

TEST(HoldProgram, ThePauseIsAnsweredOnceAndAnEventIsDecidedOnItsOwnHost) {
    std::optional<test::StartedKiv> started = test::start_kiv();
    ASSERT_TRUE(started);
    test::Program& kiv = *started->program;
    test::ApiClient& api = *started->api;
    const int dns_port = started->dns_port;
    ASSERT_GT(dns_port, 0);

    const test::ApiAnswer opened = api.post("/api/money-pause/manual", R"({"note": "rent"})");
    ASSERT_EQ(opened.status, 200) << opened.body;
    const std::string hold_id = opened.json()["hold"].value("id", "");
    ASSERT_FALSE(hold_id.empty()) << opened.body;
    const std::string keep = Json{{"hold_id", hold_id}, {"decision", "keep_secured"}}.dump();
    const test::ApiAnswer kept = api.post("/api/hold/decide", keep);
    ASSERT_EQ(kept.status, 200) << kept.body;
    EXPECT_EQ(kept.json()["ok"], true);
    EXPECT_EQ(kept.json()["vault_action"], "keep_secured");
    const test::ApiAnswer again = api.post("/api/hold/decide", keep);
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.json(), (Json{{"detail", std::string(moment::PAUSE_NOT_FOUND)}}));

    EXPECT_EQ(rcode_of(dns_port, TRACKER), 0) << "starved: answered, not failed upstream";
    const std::optional<std::int64_t> event = event_on(api, TRACKER);
    ASSERT_TRUE(event) << kiv.output();
    const test::ApiAnswer allowed =
        api.post("/api/hold/decide", Json{{"hold_id", "evt-" + std::to_string(*event)},
                                          {"decision", "allow"},
                                          {"domain", "someone-else.example"}}
                                         .dump());
    ASSERT_EQ(allowed.status, 200) << allowed.body;
    EXPECT_EQ(allowed.json(), (Json{{"ok", true},
                                    {"decision", "allow"},
                                    {"domain", std::string(TRACKER)},
                                    {"message", "Allowed " + std::string(TRACKER) + "."}}));
    EXPECT_EQ(api.get("/api/approved").json(),
              (Json{{"approved", Json::array({std::string(TRACKER)})}}));
    EXPECT_EQ(rcode_of(dns_port, TRACKER), 2) << "approved: sent to the (dead) upstream";
    const Json digest = api.get("/api/hold/digest").json();
    EXPECT_EQ(digest["by_class"], (Json{{"money", 1}, {"network", 1}}));

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
