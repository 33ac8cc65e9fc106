// The first look-up of a paused moment is held, in the real program: after three money hosts and
// a remote-access site are asked of its DNS server, the very first CONNECT to a money-transfer
// name is refused with the bare 403 and the very first DNS answer for another is logged as the
// pause's answer. The upstream is a dead loopback port, so nothing leaves the machine; no wait
// measures time.
#include <array>
#include <csignal>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "common/json.h"
#include "core/trackers/proxy/proxy_server.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"
#include "support/loopback_client.h"

namespace kiv {
namespace {
namespace asio = boost::asio;
using asio::ip::udp;

// Asks once and waits for the answer (its content does not matter: upstream is dead).
void ask_dns(int port, std::string_view name) {
    asio::io_context io;
    udp::socket socket(io, udp::v4());
    const udp::endpoint server(asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(port));
    socket.send_to(asio::buffer(test::make_query(7, std::string(name))), server);
    std::array<char, 1500> answer{};
    udp::endpoint from;
    socket.receive_from(asio::buffer(answer), from);
}

std::string connect_head(int proxy_port, std::string_view host) {
    const std::string answer = test::exchange(
        proxy_port, "CONNECT " + std::string(host) + ":443 HTTP/1.1\r\nHost: " + std::string(host) +
                        ":443\r\n\r\n");
    return answer.substr(0, answer.find("\r\n\r\n") + 4);
}

// The stored events of `type` for `host` (the route reads the queued rows too).
long events_of(test::ApiClient& api, std::string_view type, std::string_view host) {
    const Json rows = api.get("/api/events?limit=200&q=" + std::string(host)).json();
    const Json* events = find_member(rows, "events");
    if (events == nullptr || !events->is_array()) return -1;
    long n = 0;
    for (const Json& row : *events)
        n += row.value("type", "") == type && row.value("domain", "") == host ? 1 : 0;
    return n;
}

TEST(PauseHoldProgram, TheFirstLookUpOfAPausedMomentIsHeld) {
    // The longest hold the setting allows, so a machine busy with other tests still judges the
    // names within it.
    std::optional<test::StartedKiv> kiv =
        test::start_kiv("performance:\n  pause_hold_seconds: 0.5\n");
    ASSERT_TRUE(kiv);
    ASSERT_GT(kiv->dns_port, 0);
    ASSERT_GT(kiv->proxy_port, 0);

    // The moment: three money hosts, then a remote-access site.
    for (const char* name : {"paypal.com", "westernunion.com", "wise.com", "anydesk.com"})
        ask_dns(kiv->dns_port, name);

    struct Case {
        const char* road;
        std::string_view host;
    };
    for (const Case c : {Case{"CONNECT", "moneygram-send.com"}, Case{"DNS", "moneygram-pay.com"}}) {
        SCOPED_TRACE(std::string(c.road) + " " + std::string(c.host));
        if (std::string_view(c.road) == "CONNECT") {
            EXPECT_EQ(connect_head(kiv->proxy_port, c.host), trackers::STARVE_CLOSE)
                << kiv->program->output();
            EXPECT_EQ(events_of(*kiv->api, "proxy_block", c.host), 1);
        } else {
            ask_dns(kiv->dns_port, c.host);
            EXPECT_EQ(events_of(*kiv->api, "hold_pause", c.host), 1) << kiv->program->output();
        }
    }

    kiv->program->signal(SIGTERM);
    EXPECT_EQ(kiv->program->exit_status(), 0) << kiv->program->output();
}

}  // namespace
}  // namespace kiv
