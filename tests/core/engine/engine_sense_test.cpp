// The sense loop's gaps on the fake clock: 4 s when calm, 2 s while a sensor is live or a rush
// stack is active, and a connection scan at most every 20 s.
#include <gtest/gtest.h>

#include "core/engine/engine.h"
#include "core/settings/settings.h"
#include "support/fake_clock.h"
#include "support/recording_parts.h"

namespace kiv::core {
namespace {

struct SenseRun {
    std::vector<double> gaps;
    std::vector<double> scans;  // seconds after the first scan
    int device_ticks = 0;
};

// Runs the engine until the sense loop has waited `passes` times.
SenseRun run_sense(int passes, std::function<void(test::RecordingParts&)> setup) {
    test::FakeClock clock;
    auto parts = std::make_shared<test::RecordingParts>();
    auto waits = std::make_shared<test::FakeWaits>();
    waits->advance = [&clock](double seconds) { clock.advance(seconds); };
    setup(*parts);
    auto engine = Engine::create(default_config(), {parts->engine_parts(), waits, 2});
    SenseRun run;
    waits->on_wait = [&, e = engine.get()](const std::string& what, double seconds) {
        if (what != "sense gap") return;
        run.gaps.push_back(seconds);
        if (static_cast<int>(run.gaps.size()) == passes) e->request_stop();
    };
    engine->run();
    for (double t : parts->sense->scan_times)
        run.scans.push_back(t - parts->sense->scan_times.front());
    for (const std::string& call : parts->calls())
        run.device_ticks += call == "device_watch_tick" ? 1 : 0;
    return run;
}

TEST(SenseLoop, CalmGapsAreFourSecondsWithAScanEveryTwenty) {
    const SenseRun run = run_sense(11, [](test::RecordingParts&) {});
    EXPECT_EQ(run.gaps, std::vector<double>(11, 4.0));
    EXPECT_EQ(run.scans, (std::vector<double>{0.0, 20.0, 40.0}));
    EXPECT_EQ(run.device_ticks, 11);
}

TEST(SenseLoop, ALiveSensorShortensTheGapToTwoSeconds) {
    int probe = 0;
    const SenseRun run = run_sense(6, [&](test::RecordingParts& p) {
        p.tissue->sensor = [&probe] { return ++probe > 3; };  // live from the fourth pass on
    });
    EXPECT_EQ(run.gaps, (std::vector<double>{4.0, 4.0, 4.0, 2.0, 2.0, 2.0}));
    // The passes at 12, 14 and 16 s all fall within 20 s of the first scan.
    EXPECT_EQ(run.scans, (std::vector<double>{0.0}));
}

TEST(SenseLoop, ARushStackShortensTheGapToTwoSeconds) {
    const SenseRun run = run_sense(12, [](test::RecordingParts& p) { p.moment->rush = true; });
    EXPECT_EQ(run.gaps, std::vector<double>(12, 2.0));
    EXPECT_EQ(run.scans, (std::vector<double>{0.0, 20.0}));
}

// A failing tick ends that pass's work and counts as no live sensor; the rush still counts.
TEST(SenseLoop, AFailingPassCountsAsNoLiveSensor) {
    const SenseRun calm = run_sense(3, [](test::RecordingParts& p) {
        p.tissue->sensor = [] { return true; };
        p.fail("connection_scan_tick");
    });
    // The first pass scanned, failed and skipped the rest; the next two see the live sensor.
    EXPECT_EQ(calm.gaps, (std::vector<double>{4.0, 2.0, 2.0}));
    EXPECT_EQ(calm.device_ticks, 2);

    const SenseRun rushed = run_sense(3, [](test::RecordingParts& p) {
        p.fail("device_watch_tick");
        p.moment->rush = true;
    });
    EXPECT_EQ(rushed.gaps, std::vector<double>(3, 2.0));
}

}  // namespace
}  // namespace kiv::core
