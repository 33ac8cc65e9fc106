// The Moment Score's hot paths: one recorded sign plus the score with 64 events in the window,
// and what the pause question asks of the score for a host with no signs (the rush-stack test,
// with the remote-tool probe's answer kept). Run by hand:
//   cmake --preset bench && cmake --build --preset bench && build/bench/bench/kiv_bench
//   --benchmark_filter=Moment
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/clock.h"
#include "core/moment/score/moment_ring.h"
#include "core/moment/score/moment_score.h"
#include "core/moment/score/rush_probe.h"

namespace {
namespace fs = std::filesystem;
using namespace kiv::moment;

// The score reads the state file once, at its first sign: give it a folder of its own.
struct DataFolder {
    fs::path path = fs::temp_directory_path() / ("kiv-moment-bench-" + std::to_string(::getpid()));
    DataFolder() {
        fs::create_directories(path);
        ::setenv("KIV_DATA", path.c_str(), 0);
    }
    ~DataFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};
const DataFolder data_folder;

// Moves on by `step` seconds at each reading, so a sign every 7.5 s keeps 64 in the window.
class SteppingClock final : public kiv::ClockSource {
public:
    explicit SteppingClock(double step) : step_(step) { kiv::use_clock(this); }
    ~SteppingClock() override { kiv::use_clock(nullptr); }
    double now() override { return time_ += step_; }
    void step(double step) { step_ = step; }

private:
    double time_ = 1766345678.25;
    double step_;
};

// Rails that stack like a busy moment, so the score walks its pairs, chain and burst.
const std::vector<std::string> REASONS = {"gift",          "remote_process", "lookalike",
                                          "rush_download", "camera_need",    "money_pattern",
                                          "visit"};

std::vector<std::string> hosts(std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back("h" + std::to_string(i) + ".example");
    return names;
}

// The ring's write runs on the worker pool in the program; here it is handed to no one, so
// only the caller's share is measured.
void quiet_setup() {
    use_rush_probe([] { return false; });
    use_ring_executor([](const std::function<void()>&) {});
    cool_events();
}

void MomentRecordAndScore64(benchmark::State& state) {
    quiet_setup();
    // A sign and a score read the clock a few times each: 64 signs span about 480 s.
    SteppingClock clock(480.0 / 64 / 4);
    const std::vector<std::string> names = hosts(4096);
    std::size_t i = 0;
    for (int warm = 0; warm < 256; ++warm, ++i)
        record_signal("host", names[i % names.size()], REASONS[i % REASONS.size()]);
    for (auto _ : state) {
        const std::string& host = names[i % names.size()];
        benchmark::DoNotOptimize(record_signal("host", host, REASONS[i % REASONS.size()]));
        benchmark::DoNotOptimize(compute_score("soft"));
        ++i;
    }
    state.counters["events"] = compute_score("soft").event_count;
}
BENCHMARK(MomentRecordAndScore64);

void MomentNoSignsHostEmptyWindow(benchmark::State& state) {
    quiet_setup();
    SteppingClock clock(0);
    for (auto _ : state) benchmark::DoNotOptimize(rush_stack_active());
}
BENCHMARK(MomentNoSignsHostEmptyWindow);

void MomentNoSignsHostBusyWindow(benchmark::State& state) {
    quiet_setup();
    SteppingClock clock(0);
    const std::vector<std::string> names = hosts(64);
    // Visits on the other rail: no rush stack, so every rule of the window is walked.
    for (const std::string& host : names) record_signal("host", host, "visit", "other");
    for (auto _ : state) benchmark::DoNotOptimize(rush_stack_active());
    state.counters["events"] = compute_score("soft").event_count;
}
BENCHMARK(MomentNoSignsHostBusyWindow);

}  // namespace
