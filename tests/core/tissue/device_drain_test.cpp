// The drain and eavesdrop look: which fact wins by priority, when a use is strict (never on a
// known-safe shop), how live periods grow on the fake clock and are cleared by label or host.
#include "core/tissue/device_drain.h"

#include <gtest/gtest.h>

#include "core/tissue/upper_peers.h"
#include "support/fake_clock.h"

namespace kiv::tissue {
namespace {

SensorUseRow row(std::string capability, std::string site) {
    return {.in_use = true, .site = std::move(site), .capability = std::move(capability)};
}

TEST(DeviceDrain, TheFactFollowsItsPriorityAndStrictnessSparesSafeShops) {
    test::FakeClock clock;
    // The counts lie on both sides of the limit: 4 for junky.example gives junk_phone_home and a
    // drain, while 3 for near.example leaves plain sensor_live.
    bind_upper_peers({.safe_tail = [](std::string_view host) { return host == "shop.example"; },
                      .junk_count =
                          [](std::string_view host) {
                              return host == "junky.example" ? 4 : host == "near.example" ? 3 : 0;
                          }});
    // The two flags are raised by different facts: junk_phone_home and heavy_shell set drain,
    // while multi_sensor and screen_capture set eaves_strict unless the host is shop.example. The
    // fact keeps its name on the safe shop; only the strictness goes.
    const struct {
        std::vector<SensorUseRow> rows;
        const char* fact;
        bool eaves_strict;
        bool drain;
    } cases[] = {
        {{row("webcam", "junky.example")}, "junk_phone_home", false, true},
        {{row("webcam", "near.example")}, "sensor_live", false, false},
        {{row("webcam", "www.softonic.com")}, "heavy_shell", false, true},
        {{row("webcam", "a.example"), row("microphone", "a.example")}, "multi_sensor", true, false},
        {{row("graphicsCaptureProgrammatic", "b.example")}, "screen_capture", true, false},
        {{row("graphicsCaptureProgrammatic", "shop.example")}, "screen_capture", false, false},
        {{row("webcam", "shop.example"), row("mic", "shop.example")}, "multi_sensor", false, false},
        {{row("location", "c.example")}, "", false, false},
        {{}, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fact);
        const DrainLook seen = look({.in_use = c.rows});
        EXPECT_EQ(seen.fact, c.fact);
        EXPECT_EQ(seen.eaves_strict, c.eaves_strict);
        EXPECT_EQ(seen.drain, c.drain);
        EXPECT_EQ(seen.strict, c.eaves_strict || c.drain);
        EXPECT_FALSE(seen.cpu_percent.has_value());
    }
    // Binding an empty set takes the lambdas above out again, so tests that run later in this
    // process do not meet these hosts.
    bind_upper_peers({});
}

TEST(DeviceDrain, ALongListenIsStrictAndClearingByLabelEndsItForEveryHost) {
    test::FakeClock clock;
    EXPECT_EQ(note_sensor_live("www.talk.example.", "microphone"), 0);
    note_sensor_live("other.example", "microphone");
    note_sensor_live("other.example", "camera");
    clock.advance(30);
    DrainLook seen = look({.host = "talk.example", .labels = {"microphone"}});
    EXPECT_EQ(seen.fact, "long_sensor");
    EXPECT_TRUE(seen.eaves_strict);
    EXPECT_DOUBLE_EQ(seen.seconds, 30.0);

    // An empty host means every host: both microphone periods start again at 0.
    clear_sensor({}, "microphone");
    EXPECT_EQ(note_sensor_live("talk.example", "microphone"), 0);
    EXPECT_EQ(note_sensor_live("other.example", "microphone"), 0);
    EXPECT_EQ(note_sensor_live("other.example", "camera"), 30) << "the camera's period stays";

    // With a host and no label, the host's remaining camera period goes too.
    clear_sensor("other.example");
    EXPECT_EQ(note_sensor_live("other.example", "camera"), 0);
    clock.advance(LIVE_PERIOD_MEMORY + 1);
    // The clock does not move between this call and the next, so the 0 that follows shows that the
    // old period was dropped, not merely short.
    EXPECT_EQ(note_sensor_live("other.example", "camera"), LIVE_PERIOD_MEMORY + 1)
        << "an hour-old period reports its age once";
    EXPECT_EQ(note_sensor_live("other.example", "camera"), 0);
}

}  // namespace
}  // namespace kiv::tissue
