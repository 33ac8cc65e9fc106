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
    const int port = 61120;
    ASSERT_TRUE(can_bind(PortProtocol::tcp, "127.0.0.1", port));
    {
        PortHolder listener("127.0.0.1", port, {.tcp = true, .reuse_address = true});
        ASSERT_TRUE(listener.ok());
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const int accepted = ::accept(listener.fd(), nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        ::close(accepted);  // the server side closes first and keeps the TIME_WAIT
        char byte;
        EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
        ::close(client);
    }
    EXPECT_TRUE(can_bind(PortProtocol::tcp, "127.0.0.1", port));
}

TEST(PortProbe, SystemPortAndBadInput) {
    EXPECT_GT(system_port(PortProtocol::tcp), 0);
    EXPECT_GT(system_port(PortProtocol::udp), 0);
    EXPECT_FALSE(can_bind(PortProtocol::udp, "not-an-address", 61130));
    EXPECT_FALSE(can_bind(PortProtocol::udp, "127.0.0.1", 70000));
    EXPECT_FALSE(can_bind(PortProtocol::udp, "192.0.2.1", 61130));  // not an address of this PC
}

}  // namespace
}  // namespace kiv::platform
