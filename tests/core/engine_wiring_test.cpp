// The engine's real parts for the DNS server: made from the listener setup, started on the
// loop, feeding the flow's sink, written to the bind state and stopped.
#include "core/engine_wiring.h"

#include <boost/asio/ip/udp.hpp>

#include <chrono>

#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "core/trackers/dns_message.h"
#include "core/trackers/listen_ports.h"
#include "support/dns_packets.h"
#include "support/fake_doh_server.h"
#include "support/test_data.h"

namespace kiv::core {
namespace {
using asio::ip::udp;

// The DNS server and the test's client share one loop, and the test turns it only inside ask, so a
// query moves on while ask waits for its reply.
TEST(EngineWiring, DnsServerAnswersAndFeedsTheFlow) {
    const test::TestTls tls = test::make_test_tls(test::scratch_dir() / "tls");
    test::FakeDohServer upstream(tls, [](const std::string&, const std::string& body) {
        return test::DohReply{200, test::make_answer(body, {{1, "192.0.2.8"}})};
    });
    auto config = std::make_shared<EngineConfig>(default_config());
    (*config)["upstream_doh"] = upstream.url();
    (*config)["doh_extra_ca_file"] = tls.ca_cert.string();

    asio::io_context loop;
    DefaultEngineParts parts;
    parts.make_blocklist(config);
    parts.configure_doh(trackers::doh::settings_from_config(*config));
    std::vector<FlowEvent> events;
    ListenerSetup setup;
    setup.on_event = [&events](FlowEvent event) { events.push_back(std::move(event)); };
    // Only this one host gets a verdict with the pause flag set; the default verdict leaves the
    // other queries to the ordinary path.
    setup.pause_check = [](const std::string& host) {
        return host == "pay.shop.example" ? moment::PauseVerdict{true, "rush", false}
                                          : moment::PauseVerdict{};
    };
    setup.doh_endpoints = {upstream.url()};
    // Port 0 lets the system pick a free port, so the test cannot clash with a running resolver.
    // The real number has to come from live_listen after the start.
    setup.dns_port = 0;
    parts.make_dns(loop, setup);
    ASSERT_TRUE(parts.start_dns().ok);
    const LiveListen live = parts.live_listen();
    ASSERT_GT(live.dns_port, 0);
    EXPECT_EQ(live.dns_addrs, trackers::loopback_hosts());
    // The state is written and then loaded back, so the check covers the stored port and not just
    // the one in memory.
    parts.write_bind_state(live);
    EXPECT_EQ(trackers::load_bind_state().at("dns_port"), live.dns_port);

    udp::socket client(loop, udp::v4());
    const udp::endpoint server(asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(live.dns_port));
    const auto ask = [&](const std::string& query) {
        client.send_to(asio::buffer(query), server);
        std::array<char, 4096> buffer{};
        std::size_t got = 0;
        bool done = false;
        client.async_receive(asio::buffer(buffer),
                             [&](const boost::system::error_code& ec, std::size_t n) {
                                 // A failed receive leaves an empty reply, which then fails the
                                 // comparison in the caller.
                                 got = ec ? 0 : n;
                                 done = true;
                             });
        while (!done) {
            // A return of 0 means that no handler ran within 20 seconds, so a lost reply ends the
            // wait instead of hanging the test.
            if (loop.run_one_for(std::chrono::seconds(20)) == 0) break;
        }
        // Handlers that are already due run before ask returns, so work queued behind the reply is
        // done before the next query and before the events are counted.
        loop.poll();
        return std::string(buffer.data(), got);
    };

    const std::string probe = test::make_query(0xBEEF, "kiv.local.probe");
    EXPECT_EQ(ask(probe), trackers::sentinel_answer(probe, probe.size()));
    const std::string practice = test::make_query(2, "gift.invalid");
    EXPECT_EQ(ask(practice), trackers::nxdomain(practice, practice.size()));
    const std::string plain = test::make_query(3, "plain.example");
    EXPECT_EQ(ask(plain), test::make_answer(plain, {{1, "192.0.2.8"}}));
    const std::string pay = test::make_query(4, "pay.shop.example");
    // A pause verdict does not change the DNS reply: the held host still gets the upstream
    // address, and the pause shows only in its event.
    EXPECT_EQ(ask(pay), test::make_answer(pay, {{1, "192.0.2.8"}}));

    // Four queries give two events: the probe and the practice name are answered without reaching
    // the sink. ASSERT stops here on a wrong count, before the indexing below.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event_type, DNS_ALLOW);
    EXPECT_EQ(events[0].domain, "plain.example");
    EXPECT_EQ(events[0].client_ip, "127.0.0.1");
    EXPECT_EQ(events[1].event_type, HOLD_PAUSE);
    EXPECT_EQ(events[1].category, "money");
    EXPECT_EQ(events[1].details.at("reason"), "rush");

    parts.close_doh();
    parts.stop_dns();
    parts.loop_ended();
}

}  // namespace
}  // namespace kiv::core
