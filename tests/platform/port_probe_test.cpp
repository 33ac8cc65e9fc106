/*
 * Compares what can_bind says about a port with sockets that really hold one, over TCP and UDP,
 * IPv4 and IPv6. A port must count as busy while its holder lives, and as free once the holder is
 * gone, even with a connection still in TIME_WAIT. The remaining tests cover addresses and port
 * numbers that cannot be bound at all.
 */
#include "platform/port_probe.h"

#include <optional>

#include <gtest/gtest.h>

#include "support/port_holder.h"

namespace kiv::platform {
namespace {
using test::HoldOptions;
using test::PortHolder;

// Asks for port 0, so a busy port cannot be the reason for a failure: false means that ::1 cannot
// be used here, and the checks that need it are left out.
bool ipv6() { return can_bind(PortProtocol::udp, "::1", 0); }

TEST(PortProbe, PortsOtherProgramsHoldAreNeverFree) {
    struct Case {
        const char* what;
        const char* host;
        HoldOptions hold;
        PortProtocol probe;
    };
    // Address reuse and port sharing on the holder are what could let a second socket bind beside
    // it, so the probe has to answer busy in those cases too.
    const Case cases[] = {
        {"TCP listener", "127.0.0.1", {.tcp = true}, PortProtocol::tcp},
        {"TCP listener with address reuse",
         "127.0.0.1",
         {.tcp = true, .reuse_address = true},
         PortProtocol::tcp},
        {"TCP listener with port sharing",
         "127.0.0.1",
         {.tcp = true, .reuse_address = true, .reuse_port = true},
         PortProtocol::tcp},
        {"UDP socket", "127.0.0.1", {}, PortProtocol::udp},
        {"UDP socket with address reuse", "127.0.0.1", {.reuse_address = true}, PortProtocol::udp},
        {"UDP socket with port sharing",
         "127.0.0.1",
         {.reuse_address = true, .reuse_port = true},
         PortProtocol::udp},
        {"IPv6 TCP listener", "::1", {.tcp = true, .reuse_address = true}, PortProtocol::tcp},
        {"IPv6 UDP socket", "::1", {}, PortProtocol::udp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool v6 = std::string_view(c.host) == "::1";
        if (v6 && !ipv6()) continue;
        // The system picks a port nobody holds, so tests side by side never meet on one.
        std::optional<PortHolder> holder(std::in_place, c.host, 0, c.hold);
        ASSERT_TRUE(holder->ok());
        const int port = holder->port();
        ASSERT_GT(port, 0);
        EXPECT_FALSE(can_bind(c.probe, c.host, port));
        // The IPv6 test bind is IPv6-only, so the other family's port stays free.
        EXPECT_TRUE(can_bind(c.probe, v6 ? "127.0.0.1" : "::1", port) || !ipv6());
        // Destroying the holder lets the port go, so the same probe that failed above must now
        // succeed.
        holder.reset();
        EXPECT_TRUE(can_bind(c.probe, c.host, port)) << "the port stays busy once let go";
    }
}

// Our own last run leaves accepted connections in TIME_WAIT; the port must still count as free.
TEST(PortProbe, PortInTimeWaitIsFree) {
    unsigned short port = 0;
    {
        // The listener and both ends of the connection live in this block, so they are closed
        // before the probe. A listener still open would make the port busy for another reason.
        PortHolder listener("127.0.0.1", 0, {.tcp = true, .reuse_address = true});
        ASSERT_TRUE(listener.ok());
        port = static_cast<unsigned short>(listener.port());
        ASSERT_GT(port, 0);
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket client(io);
        boost::system::error_code ec;
        client.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        ASSERT_FALSE(ec) << ec.message();
        std::optional<boost::asio::ip::tcp::socket> accepted = listener.accept();
        ASSERT_TRUE(accepted.has_value());
        accepted->close();  // the server side closes first and keeps the TIME_WAIT
        char byte;
        // End of file shows that the server's close has arrived while the client is still open,
        // which fixes the order of the two closes.
        client.read_some(boost::asio::buffer(&byte, 1), ec);
        EXPECT_EQ(ec, boost::asio::error::eof);
    }
    EXPECT_TRUE(can_bind(PortProtocol::tcp, "127.0.0.1", port));
}

TEST(PortProbe, SystemPortAndBadInput) {
    EXPECT_GT(system_port(PortProtocol::tcp), 0);
    EXPECT_GT(system_port(PortProtocol::udp), 0);
    EXPECT_FALSE(can_bind(PortProtocol::udp, "not-an-address", 0));
    // 70000 is above 65535, the highest port. Cut down to 16 bits it would become 4464, which may
    // well be free, so the number has to be refused as it stands.
    EXPECT_FALSE(can_bind(PortProtocol::udp, "127.0.0.1", 70000));
    // Forms some systems' own parsers take for 127.0.0.1.
    for (const char* host : {"127.1", "0x7f.0.0.1", "0177.0.0.1"}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(can_bind(PortProtocol::udp, host, 0));
    }
}

TEST(PortProbe, AnAddressOfAnotherMachineCannotBeBound) {
    // This address is from a range reserved for documentation, so no local interface should have
    // it. Port 0 again rules out a busy port as the cause.
    EXPECT_FALSE(can_bind(PortProtocol::udp, "192.0.2.1", 0));
}

}  // namespace
}  // namespace kiv::platform
