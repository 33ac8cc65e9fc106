// The sensor side on the sense loop's path: one quiet watch pass with the probe cached, and one
// full status read of a consent store that knows 48 apps (twelve of them using the camera). Run
// by hand; a quiet pass should stay under 1 ms and a full read under 20 ms.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "common/logging.h"
#include "core/tissue/consent_store.h"
#include "core/tissue/device_watch.h"
#include "core/tissue/sensor_cache.h"
#include "core/tissue/sensor_read.h"
#include "core/tissue/watch_preference.h"
#include "platform/registry.h"

namespace {
namespace fs = std::filesystem;

constexpr int KNOWN_APPS = 48;
constexpr int IN_USE = 12;
constexpr std::int64_t START = 133800000000000000;  // a FILETIME in 2025

struct SensorWorld {
    fs::path folder;
    std::unique_ptr<kiv::platform::Registry> registry;

    explicit SensorWorld(int in_use) {
        folder = fs::temp_directory_path() /
                 ("kiv-bench-sensors-" + std::to_string(::getpid()) + "-" + std::to_string(in_use));
        fs::create_directories(folder);
        ::setenv("KIV_DATA", folder.c_str(), 1);
        kiv::log::set_levels(kiv::log::Level::warning);
        registry = std::make_unique<kiv::platform::Registry>(folder / "hive");
        const std::string key = std::string(kiv::tissue::CAPABILITY_ROOT) + "\\webcam\\NonPackaged";
        for (int i = 0; i < KNOWN_APPS; ++i) {
            const std::string entry = key + "\\C:#Program Files#Vendor" + std::to_string(i) +
                                      "#App" + std::to_string(i) + ".exe";
            registry->create_key(entry);
            registry->set_value(entry, "LastUsedTimeStart",
                                kiv::platform::RegValue::of_qword(START + i));
            registry->set_value(entry, "LastUsedTimeStop",
                                kiv::platform::RegValue::of_qword(i < in_use ? 0 : START + i + 1));
        }
    }
    ~SensorWorld() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    kiv::tissue::StatusSources sources() const {
        return {.registry = registry.get(), .running = [] { return std::set<std::string>{}; }};
    }
};

void BM_QuietWatchPassProbeCached(benchmark::State& state) {
    const SensorWorld world(0);
    const kiv::tissue::StatusSources sources = world.sources();
    kiv::tissue::SensorCache cache([&] { return kiv::tissue::probe_live(sources); },
                                   [&] { return kiv::tissue::read_status(sources); });
    kiv::tissue::DeviceWatch watch(
        {.watching = [] { return kiv::tissue::get_watch_preference().watch_enabled; },
         .rush = [] { return false; },
         .live = [&](bool rush) { return cache.live_probe_cached(rush); },
         .in_use = [&](bool rush) { return cache.in_use_for_watch(rush); },
         .solve =
             [](const kiv::tissue::SensorUseRow& row) {
                 return kiv::tissue::on_device_start(row);
             }});
    watch.tick();  // the probe is cached from here on
    for (auto _ : state) benchmark::DoNotOptimize(watch.tick());
}
BENCHMARK(BM_QuietWatchPassProbeCached)->Unit(benchmark::kMicrosecond);

void BM_FullStatusRead48KnownApps(benchmark::State& state) {
    const SensorWorld world(IN_USE);
    const kiv::tissue::StatusSources sources = world.sources();
    for (auto _ : state) {
        const kiv::tissue::DeviceStatus status = kiv::tissue::read_status(sources);
        if (status.camera.known.size() != KNOWN_APPS || status.in_use.size() != IN_USE)
            state.SkipWithError("the read lost rows");
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_FullStatusRead48KnownApps)->Unit(benchmark::kMillisecond);

// The probe alone when it is not cached: what a pass costs once every 2 s.
void BM_QuietProbeUncached(benchmark::State& state) {
    const SensorWorld world(0);
    const kiv::tissue::StatusSources sources = world.sources();
    for (auto _ : state) benchmark::DoNotOptimize(kiv::tissue::probe_live(sources));
}
BENCHMARK(BM_QuietProbeUncached)->Unit(benchmark::kMillisecond);

}  // namespace
