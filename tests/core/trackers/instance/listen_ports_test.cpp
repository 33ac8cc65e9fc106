/*
 * Tests the choice of the DNS and proxy ports and the small state file that remembers them.
 * write_bind_state saves a pair, load_bind_state and preferred_ports read it back with defaults
 * for what is unusable, and pick_free_port walks up from a wanted port until one binds.
 * resolve_listen_ports joins these steps. Several tests hold real loopback ports through
 * PortHolder, so they also depend on what else the machine has bound.
 */
#include "core/trackers/instance/listen_ports.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/port_holder.h"

namespace kiv::trackers {
namespace {
using test::PortHolder;

TEST(ListenPorts, PacUrl) {
    EXPECT_EQ(pac_url("127.0.0.1", 51235), "http://127.0.0.1:51235/proxy.pac");
    EXPECT_EQ(pac_url("", 51235), "http://127.0.0.1:51235/proxy.pac");
    EXPECT_EQ(pac_url("::1", 51235), "http://[::1]:51235/proxy.pac");
    EXPECT_EQ(pac_url("[::1]", 51235), "http://[::1]:51235/proxy.pac");
}

TEST(ListenPorts, BindStateIsReplacedWholeInItsOneLineForm) {
    EXPECT_EQ(load_bind_state(), Json::object());
    ASSERT_TRUE(write_bind_state(51234, 51235).ok());
    const std::string first =
        R"({"dns_port": 51234, "proxy_port": 51235, "dns_addrs": ["127.0.0.1", "::1"], "proxy_addrs": ["127.0.0.1", "::1"]})";
    EXPECT_EQ(read_file(bind_state_path()).value(), first);
    EXPECT_EQ(bind_state_path().parent_path().filename(), "runtime");

    ASSERT_TRUE(write_bind_state(61000, 61001, {"127.0.0.1"}, {"127.0.0.1", "::1"}).ok());
    EXPECT_EQ(
        read_file(bind_state_path()).value(),
        R"({"dns_port": 61000, "proxy_port": 61001, "dns_addrs": ["127.0.0.1"], "proxy_addrs": ["127.0.0.1", "::1"]})");
    // A temporary file left beside the state by either write would raise this count above one.
    int entries = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(bind_state_path().parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(load_bind_state().at("dns_port"), 61000);

    // JSON cut short, valid JSON that is not an object, and an empty file are each read as an
    // empty object, which leads to the default ports.
    for (const char* damaged : {"{\"dns_port\": 5", "[1, 2]", ""}) {
        SCOPED_TRACE(damaged);
        ASSERT_TRUE(write_file_atomic(bind_state_path(), damaged).ok());
        EXPECT_EQ(load_bind_state(), Json::object());
        EXPECT_EQ(preferred_ports(), (ChosenPorts{51234, 51235}));
    }
}

// A reader holding the old file keeps reading it whole: the new one comes in by rename.
TEST(ListenPorts, AReaderHoldingTheBindStateKeepsTheOldOneWhole) {
    ASSERT_TRUE(write_bind_state(51234, 51235).ok());
    const std::string first = read_file(bind_state_path()).value();
    // Opened before the second write and read after it; a write in place would show the new ports
    // here.
    std::ifstream reader(bind_state_path(), std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    ASSERT_TRUE(write_bind_state(61000, 61001).ok());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), first);
    EXPECT_EQ(load_bind_state().at("dns_port"), 61000);
}

TEST(ListenPorts, PreferredPortsFromSavedState) {
    struct Case {
        const char* saved;
        ChosenPorts expected;
    };
    // Each port is checked by itself, and then the two are kept apart. A whole float or a numeric
    // string is accepted, while true, 0, 1000, 8000 and 70000 give the default. On a clash the DNS
    // port stays and the proxy moves up one, as 61000 to 61001, or down to 65534 at the top.
    const Case cases[] = {
        {R"({})", {51234, 51235}},
        {R"({"dns_port": 61000, "proxy_port": 61001})", {61000, 61001}},
        {R"({"dns_port": 0, "proxy_port": "x"})", {51234, 51235}},
        {R"({"dns_port": 8000, "proxy_port": 1000})", {51234, 51235}},
        {R"({"dns_port": 61000.0, "proxy_port": "61005"})", {61000, 61005}},
        {R"({"dns_port": true, "proxy_port": 70000})", {51234, 51235}},
        {R"({"dns_port": 61000, "proxy_port": 61000})", {61000, 61001}},
        {R"({"dns_port": 65535, "proxy_port": 65535})", {65535, 65534}},
        {R"({"dns_port": 51235})", {51235, 51236}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        EXPECT_EQ(preferred_ports(parse_json(c.saved).value()), c.expected);
    }
}

TEST(ListenPorts, WalkSkipsTakenPorts) {
    const int start = 61201;
    ASSERT_TRUE(platform::can_bind(PortProtocol::udp, "127.0.0.1", start));
    PortHolder holder("127.0.0.1", start);
    ASSERT_TRUE(holder.ok());
    EXPECT_EQ(pick_free_port(start, PortProtocol::udp), start + 1);
    // The last argument lists ports to pass over even if free: 61201 is held and 61202 excluded,
    // so 61203 is next.
    EXPECT_EQ(pick_free_port(start, PortProtocol::udp, {"127.0.0.1"}, {start + 1}), start + 2);
    // Over TCP the port is free: only the protocol asked counts.
    EXPECT_EQ(pick_free_port(start, PortProtocol::tcp), start);
    if (ipv6_loopback_available()) {
        PortHolder v6("::1", start + 5, {.tcp = true});
        ASSERT_TRUE(v6.ok());
        EXPECT_EQ(pick_free_port(start + 5, PortProtocol::tcp), start + 6);
        EXPECT_EQ(pick_free_port(start + 5, PortProtocol::tcp, {"127.0.0.1"}), start + 5);
    }
}

TEST(ListenPorts, WalkWrapsAtTheTop) {
    PortHolder holder("127.0.0.1", 65535);
    ASSERT_TRUE(holder.ok());
    int expected = PORT_RANGE_LOW;
    while (!platform::can_bind(PortProtocol::udp, "127.0.0.1", expected) ||
           (ipv6_loopback_available() && !platform::can_bind(PortProtocol::udp, "::1", expected))) {
        ++expected;
    }
    EXPECT_EQ(pick_free_port(65535, PortProtocol::udp), expected);
}

TEST(ListenPorts, ResolveTakesTheNextPortsWhenTheDnsPortIsTaken) {
    PortHolder holder("127.0.0.1", 61301);
    ASSERT_TRUE(holder.ok());
    // The DNS port moves from 61301 to 61302, which takes the port the proxy wanted, so the proxy
    // moves on to 61303.
    EXPECT_EQ(resolve_listen_ports(61301, 61302), (ChosenPorts{61302, 61303}));
}

TEST(ListenPorts, ResolveFallsBackToSavedPortsForUnusableSettings) {
    ASSERT_TRUE(write_bind_state(61311, 61312).ok());
    // Each setting falls back alone: 53 and 8000 are both replaced from the saved pair, while
    // 61321 stands beside the saved 61312.
    EXPECT_EQ(resolve_listen_ports(53, 8000), (ChosenPorts{61311, 61312}));
    EXPECT_EQ(resolve_listen_ports(61321, std::nullopt), (ChosenPorts{61321, 61312}));
}

// Other programs (Kiv under test among them) may hold the preferred ports, so the expected
// ports are the first ones free from 51234 and 51235: those two when nothing holds them.
TEST(ListenPorts, DefaultsWithoutBindState) {
    const auto free_on_both = [](PortProtocol protocol, int port) {
        return platform::can_bind(protocol, "127.0.0.1", port) &&
               (!ipv6_loopback_available() || platform::can_bind(protocol, "::1", port));
    };
    int dns = DNS_PREFERRED_PORT;
    while (!free_on_both(PortProtocol::udp, dns)) ++dns;
    // The proxy skips the DNS port although one is TCP and the other UDP.
    int proxy = PROXY_PREFERRED_PORT;
    while (proxy == dns || !free_on_both(PortProtocol::tcp, proxy)) ++proxy;
    EXPECT_EQ(resolve_listen_ports(), (ChosenPorts{dns, proxy}));
    EXPECT_EQ(resolve_listen_ports(DNS_PREFERRED_PORT, PROXY_PREFERRED_PORT),
              (ChosenPorts{dns, proxy}));
    EXPECT_EQ(loopback_hosts().front(), "127.0.0.1");
    EXPECT_EQ(loopback_hosts().size(), ipv6_loopback_available() ? 2u : 1u);
}

}  // namespace
}  // namespace kiv::trackers
