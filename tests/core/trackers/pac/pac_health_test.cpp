/*
 * Checks how the canary decides whether the proxy is up, using real loopback ports: one that
 * listens and one that is bound without listening. The single test tries an explicit port, then
 * the health snapshot, then the bind state. That order matters, because the bind state written
 * near the end would answer the earlier call that expects no source at all.
 */
#include "core/trackers/pac/pac_health.h"

#include <gtest/gtest.h>

#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/protection/kiv_health.h"
#include "support/fake_clock.h"
#include "support/port_holder.h"

namespace kiv::trackers {
namespace {

TEST(PacHealth, CanaryProbesTheGivenPortOrTheBindState) {
    test::FakeClock clock;
    test::PortHolder live("127.0.0.1", 0, {.tcp = true});
    // Holding the port without listening keeps it from going to some other listener, so the down
    // case is refused every time.
    test::PortHolder silent("127.0.0.1", 0, {.tcp = true, .listen = false});
    ASSERT_TRUE(live.ok() && silent.ok());
    const int live_port = live.port();

    const PacCanary up = canary("127.0.0.1", live_port);
    EXPECT_TRUE(up.ok);
    EXPECT_TRUE(up.listening);
    EXPECT_EQ(up.proxy_port, live_port);
    EXPECT_EQ(up.line, CANARY_OK_LINE);
    EXPECT_EQ(up.checked_at, clock.now());
    EXPECT_FALSE(fail_open_needed(up));

    const PacCanary down = canary("127.0.0.1", silent.port());
    EXPECT_FALSE(down.ok);
    EXPECT_FALSE(down.listening);
    EXPECT_EQ(down.line, CANARY_DOWN_LINE);
    EXPECT_TRUE(fail_open_needed(down));

    // No port and no bind state: only the health snapshot can say the proxy listens.
    EXPECT_FALSE(canary().ok);
    // The health answer alone makes the canary ok, while listening stays false: ok and listening
    // are separate answers.
    trackers::bind_health({}, [] { return true; });
    const PacCanary by_health = canary();
    EXPECT_TRUE(by_health.ok);
    EXPECT_FALSE(by_health.listening);
    EXPECT_TRUE(by_health.dns_listening);
    EXPECT_FALSE(by_health.watching);
    trackers::bind_health({}, {});

    // The bind state's port and first proxy address.
    ASSERT_TRUE(write_bind_state(51234, live_port, {}, {"127.0.0.1"}).ok());
    const PacCanary from_state = canary("::1", 0);
    EXPECT_EQ(from_state.proxy_host, "127.0.0.1");
    EXPECT_EQ(from_state.proxy_port, live_port);
    EXPECT_TRUE(from_state.listening);
    EXPECT_FALSE(fail_open_needed());
    EXPECT_EQ(after_enable("127.0.0.1", silent.port()).ok, false);
}

}  // namespace
}  // namespace kiv::trackers
