#include "platform/port_probe.h"

#include <gtest/gtest.h>

#include "support/port_holder.h"

namespace kiv::platform {
namespace {
using test::HoldOptions;
using test::PortHolder;

bool ipv6() { return can_bind(PortProtocol::udp, "::1", 0); }

TEST(PortProbe, PortsOtherProgramsHoldAreNeverFree) {
    struct Case {
        const char* what;
        const char* host;
        int port;
        HoldOptions hold;
        PortProtocol probe;
    };
    const Case cases[] = {
        {"TCP listener", "127.0.0.1", 61101, {.tcp = true}, PortProtocol::tcp},
        {"TCP listener with address reuse",
         "127.0.0.1",
         61102,
         {.tcp = true, .reuse_address = true},
         PortProtocol::tcp},
        {"TCP listener with port sharing",
         "127.0.0.1",
         61103,
         {.tcp = true, .reuse_address = true, .reuse_port = true},
         PortProtocol::tcp},
        {"UDP socket", "127.0.0.1", 61104, {}, PortProtocol::udp},
        {"UDP socket with address reuse",
         "127.0.0.1",
         61105,
         {.reuse_address = true},
         PortProtocol::udp},
        {"UDP socket with port sharing",
         "127.0.0.1",
         61106,
         {.reuse_address = true, .reuse_port = true},
         PortProtocol::udp},
        {"IPv6 TCP listener",
         "::1",
         61107,
         {.tcp = true, .reuse_address = true},
         PortProtocol::tcp},
        {"IPv6 UDP socket", "::1", 61108, {}, PortProtocol::udp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool v6 = std::string_view(c.host) == "::1";
        if (v6 && !ipv6()) continue;
        ASSERT_TRUE(can_bind(c.probe, c.host, c.port)) << "port busy before the test";
        PortHolder holder(c.host, c.port, c.hold);
        ASSERT_TRUE(holder.ok());
        EXPECT_FALSE(can_bind(c.probe, c.host, c.port));
        // The IPv6 test bind is IPv6-only, so the other family's port stays free.
        EXPECT_TRUE(can_bind(c.probe, v6 ? "127.0.0.1" : "::1", c.port) || !ipv6());
    }
}

// Our own last run leaves accepted connections in TIME_WAIT; the port must still count as free.
TEST(PortProbe, PortInTimeWaitIsFree) {
    const unsigned short port = 61120;
    ASSERT_TRUE(can_bind(PortProtocol::tcp, "127.0.0.1", port));
    {
        PortHolder listener("127.0.0.1", port, {.tcp = true, .reuse_address = true});
        ASSERT_TRUE(listener.ok());
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket client(io);
        boost::system::error_code ec;
        client.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        ASSERT_FALSE(ec) << ec.message();
        std::optional<boost::asio::ip::tcp::socket> accepted = listener.accept();
        ASSERT_TRUE(accepted.has_value());
        accepted->close();  // the server side closes first and keeps the TIME_WAIT
        char byte;
        client.read_some(boost::asio::buffer(&byte, 1), ec);
        EXPECT_EQ(ec, boost::asio::error::eof);
    }
    EXPECT_TRUE(can_bind(PortProtocol::tcp, "127.0.0.1", port));
}

TEST(PortProbe, SystemPortAndBadInput) {
    EXPECT_GT(system_port(PortProtocol::tcp), 0);
    EXPECT_GT(system_port(PortProtocol::udp), 0);
    EXPECT_FALSE(can_bind(PortProtocol::udp, "not-an-address", 61130));
    EXPECT_FALSE(can_bind(PortProtocol::udp, "127.0.0.1", 70000));
    // Forms some systems' own parsers take for 127.0.0.1.
    for (const char* host : {"127.1", "0x7f.0.0.1", "0177.0.0.1"}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(can_bind(PortProtocol::udp, host, 0));
    }
}

TEST(PortProbe, AnAddressOfAnotherMachineCannotBeBound) {
    EXPECT_FALSE(can_bind(PortProtocol::udp, "192.0.2.1", 61130));
}

}  // namespace
}  // namespace kiv::platform
