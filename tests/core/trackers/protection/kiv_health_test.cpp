/*
 * Binds small fake probes to the health code and checks what its snapshots, coverage fields and
 * security tool guidance make of them. Probes and flags outlive the call that sets them:
 * bind_health replaces both probes at once, and later snapshots and defender_status calls answer
 * from them. The tests that bind probes end by binding two empty ones, so the next starts unbound.
 * The last test leaves probes aside and tries tcp_listening on real loopback sockets.
 */
#include "core/trackers/protection/kiv_health.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/trackers/protection/defender_coexist.h"
#include "support/port_holder.h"

namespace kiv::trackers {
namespace {

TEST(KivHealth, SnapshotReportsTheBoundProbes) {
    const HealthSnapshot unbound = snapshot();
    EXPECT_TRUE(unbound.unbound);
    EXPECT_FALSE(unbound.dns_listening || unbound.proxy_listening || unbound.pac_on ||
                 unbound.watching);
    // Unbound, the digest check has no result to give, so its key is missing from the JSON below.
    EXPECT_FALSE(unbound.pac_digest_ok);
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
    // One missing probe counts as listening as long as the other is bound: with no DNS probe and
    // the proxy up, both fields are true. Two missing probes mean unbound instead.
    const Case cases[] = {
        {"only the proxy probe", nullptr, up, true, true},
        {"only the DNS probe, down", down, nullptr, false, true},
        // The watchdog's rule too: a probe that cannot answer is not taken for a listener.
        {"a failing probe counts as not listening", breaks, up, false, true},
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
    bind_health({}, {});
    EXPECT_TRUE(snapshot().unbound);
}

TEST(KivHealth, CoverageNeedsListsAndBothScans) {
    const ListeningProbe up = [] { return true; };
    // Nothing points the system at Kiv on this build's stand-in, so nothing is ever "watching";
    // the coverage fields still follow the probes and flags.
    bind_health(up, up);
    // No coverage flags are set yet, so lists count as healthy and both scans as unscheduled. This
    // holds only before the first set_coverage_flags call in the process.
    ExtendedHealth unset = extended_snapshot();
    EXPECT_TRUE(unset.lists_healthy);
    EXPECT_FALSE(unset.feeder_scheduled || unset.device_watch_scheduled || unset.coverage_ok);

    // An unhealthy lists probe leaves the two scan flags as they were passed.
    set_coverage_flags([] { return false; }, true, true);
    ExtendedHealth sick = extended_snapshot();
    EXPECT_FALSE(sick.lists_healthy);
    EXPECT_TRUE(sick.feeder_scheduled && sick.device_watch_scheduled);

    set_coverage_flags([]() -> bool { throw std::runtime_error("lists broke"); }, true, false);
    EXPECT_FALSE(extended_snapshot().lists_healthy);

    // Without a probe the last one stays; both flags are cleared.
    set_coverage_flags([] { return true; }, true, true);
    set_coverage_flags({}, false, false);
    const ExtendedHealth kept = extended_snapshot();
    EXPECT_TRUE(kept.lists_healthy);
    EXPECT_FALSE(kept.feeder_scheduled || kept.device_watch_scheduled || kept.coverage_ok);
    EXPECT_FALSE(coverage_watching());
    EXPECT_EQ(kept.to_json().dump(),
              R"({"dns_listening":true,"proxy_listening":true,"pac_on":false,"pac_digest_ok":true,)"
              R"("watching":false,"lists_healthy":true,"feeder_scheduled":false,)"
              R"("device_watch_scheduled":false,"coverage_ok":false})");
    bind_health({}, {});
}

TEST(KivHealth, SecurityToolGuidanceOnlyWhenBoundProbesBothFail) {
    const ListeningProbe up = [] { return true; };
    const ListeningProbe down = [] { return false; };
    struct Case {
        const char* name;
        ListeningProbe dns, proxy;
        bool quarantined;
    };
    // Quarantine takes two bound probes that both fail. The first row has nothing listening
    // either, but with no probes bound that says nothing about a block, so no guidance may appear.
    const Case cases[] = {
        {"not bound yet, or stopped", nullptr, nullptr, false},
        {"both down", down, down, true},
        {"only the DNS server down", down, up, false},
        {"only the proxy down", up, down, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind_health(c.dns, c.proxy);
        const DefenderStatus status = defender_status();
        EXPECT_EQ(kiv_quarantined(), c.quarantined);
        EXPECT_EQ(status.quarantined, c.quarantined);
        EXPECT_EQ(status.guidance.empty(), !c.quarantined);
        EXPECT_EQ(status.plain.empty(), !c.quarantined);
    }
    bind_health(down, down);
    EXPECT_EQ(defender_status().plain,
              "Kiv needs a quick fix. Windows Security may have blocked Kiv.");
    bind_health({}, {});
}

TEST(KivHealth, TcpListeningOpensOnlyAListeningPort) {
    test::PortHolder v4("127.0.0.1", 0, {.tcp = true});
    test::PortHolder v6("::1", 0, {.tcp = true});
    // Holds its port without listening, so a connection is refused although the port is taken.
    test::PortHolder bound_only("127.0.0.1", 0, {.tcp = true, .listen = false});
    ASSERT_TRUE(v4.ok() && bound_only.ok());
    EXPECT_TRUE(tcp_listening("127.0.0.1", v4.port()));
    // A machine without IPv6 loopback cannot hold ::1, so this check is skipped there.
    if (v6.ok()) {
        EXPECT_TRUE(tcp_listening("::1", v6.port()));
    }
    EXPECT_FALSE(tcp_listening("127.0.0.1", bound_only.port()));
    EXPECT_FALSE(tcp_listening("127.0.0.1", 0));
    // 70000 is past the 65535 limit; cut down to 16 bits it would become 4464 and test some other
    // port.
    EXPECT_FALSE(tcp_listening("127.0.0.1", 70000));
}

}  // namespace
}  // namespace kiv::trackers
