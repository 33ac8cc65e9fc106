/*
 * Checks how the health snapshot turns two listening probes into a report, and how a TCP port is
 * tested against real loopback sockets. bind_health stores the probes in state shared by the whole
 * process, and snapshot calls them each time it is taken. The first test therefore needs to start
 * with nothing bound, and it unbinds again at its end. The second test touches none of that state.
 */
#include "core/act/kiv_health.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "support/port_holder.h"

namespace kiv::act {
namespace {

TEST(KivHealth, SnapshotReportsTheBoundProbes) {
    const HealthSnapshot unbound = snapshot();
    EXPECT_TRUE(unbound.unbound);
    EXPECT_FALSE(unbound.dns_listening || unbound.proxy_listening || unbound.pac_on ||
                 unbound.watching);
    EXPECT_FALSE(unbound.pac_digest_ok);
    // Comparing the whole text also fixes the key order and shows that pac_digest_ok is left out
    // of this JSON.
    EXPECT_EQ(
        unbound.to_json().dump(),
        R"({"dns_listening":false,"proxy_listening":false,"pac_on":false,"watching":false,"unbound":true})");

    const ListeningProbe up = [] { return true; };
    const ListeningProbe down = [] { return false; };
    const ListeningProbe breaks = []() -> bool { throw std::runtime_error("probe broke"); };
    struct Case {
        const char* name;
        ListeningProbe dns, proxy;
        bool dns_listening, proxy_listening;
    };
    // Only a probe that answers false reports its service as down. A missing probe counts as
    // listening once the other is bound, and so does one that throws, whose exception must not
    // escape snapshot.
    const Case cases[] = {
        {"only the proxy probe", nullptr, up, true, true},
        {"only the DNS probe, down", down, nullptr, false, true},
        {"a failing probe counts as listening", breaks, down, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind_health(c.dns, c.proxy);
        const HealthSnapshot s = snapshot();
        EXPECT_FALSE(s.unbound);
        EXPECT_EQ(s.dns_listening, c.dns_listening);
        EXPECT_EQ(s.proxy_listening, c.proxy_listening);
        // Nothing points the system at Kiv yet, so Kiv is not watching.
        EXPECT_FALSE(s.pac_on);
        EXPECT_EQ(s.pac_digest_ok, true);
        EXPECT_FALSE(s.watching);
    }
    // Two empty probes mean unbound again, which also leaves the shared state clear for later
    // tests.
    bind_health({}, {});
    EXPECT_TRUE(snapshot().unbound);
}

TEST(KivHealth, TcpListeningOpensOnlyAListeningPort) {
    test::PortHolder v4("127.0.0.1", 0, {.tcp = true});
    test::PortHolder v6("::1", 0, {.tcp = true});
    // Holds a port without listening on it, so a connection is refused although the port is taken.
    test::PortHolder bound_only("127.0.0.1", 0, {.tcp = true, .listen = false});
    // The IPv6 holder is left out because a machine may have no IPv6 loopback.
    ASSERT_TRUE(v4.ok() && bound_only.ok());
    EXPECT_TRUE(tcp_listening("127.0.0.1", v4.port()));
    if (v6.ok()) {
        EXPECT_TRUE(tcp_listening("::1", v6.port()));
    }
    EXPECT_FALSE(tcp_listening("127.0.0.1", bound_only.port()));
    EXPECT_FALSE(tcp_listening("127.0.0.1", 0));
    // Beyond the highest port, 65535. Cut to 16 bits it would become 4464, so it has to be refused
    // and not wrapped.
    EXPECT_FALSE(tcp_listening("127.0.0.1", 70000));
}

}  // namespace
}  // namespace kiv::act
