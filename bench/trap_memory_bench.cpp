// Trap-memory look-ups with every table at its cap (2000 observations, 500 shapes, 800 address
// rows), as the quick look asks them for each host it looks at, and one training at the caps,
// which also trims. Run by hand; the per-call time is the figure to read.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "common/logging.h"
#include "core/sense/trap/trap_memory.h"

namespace {
namespace fs = std::filesystem;
using kiv::sense::TrapShape;

TrapShape numbered(std::size_t i) {
    return TrapShape{.source = "visit", .ask = "pay", .audience = "brand" + std::to_string(i)};
}

std::string host(std::size_t i) { return "h" + std::to_string(i) + ".example"; }
std::string address(std::size_t i) {
    return "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

// A private data folder, filled to the caps before the first measurement.
struct FullMemory {
    fs::path folder;
    bool ready = false;

    FullMemory() {
        folder = fs::temp_directory_path() / ("kiv-bench-trap-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        ::setenv("KIV_DATA", folder.c_str(), 1);
        kiv::log::set_levels(kiv::log::Level::warning);
        for (std::size_t i = 0; i < kiv::sense::TRAP_MAX_OBS; ++i)
            if (!kiv::sense::train(host(i), numbered(i % kiv::sense::TRAP_MAX_SHAPES), "check",
                                   true, address(i))
                     .ok())
                return;
        ready = true;
    }
    ~FullMemory() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

const FullMemory& full_memory() {
    static const FullMemory instance;
    return instance;
}

void BM_RecallShapeExact(benchmark::State& state) {
    if (!full_memory().ready) return state.SkipWithError("could not fill the trap memory");
    const TrapShape probe = numbered(1999 % kiv::sense::TRAP_MAX_SHAPES);
    for (auto _ : state) benchmark::DoNotOptimize(kiv::sense::recall_shape(probe).value);
}
BENCHMARK(BM_RecallShapeExact);

// No stored shape matches, so the 80 newest are all read and compared.
void BM_RecallShapeSubsetMiss(benchmark::State& state) {
    if (!full_memory().ready) return state.SkipWithError("could not fill the trap memory");
    const TrapShape probe{.source = "visit", .how = "tab", .ask = "pay", .audience = "none"};
    for (auto _ : state) benchmark::DoNotOptimize(kiv::sense::recall_shape(probe).value);
}
BENCHMARK(BM_RecallShapeSubsetMiss);

void BM_RecallIp(benchmark::State& state) {
    if (!full_memory().ready) return state.SkipWithError("could not fill the trap memory");
    const std::string site = host(1999);
    const std::string ip = address(1999);
    for (auto _ : state) benchmark::DoNotOptimize(kiv::sense::recall_ip(site, ip).value);
}
BENCHMARK(BM_RecallIp);

// A new host, shape and address each time: every table trims its oldest row.
void BM_TrainAtCaps(benchmark::State& state) {
    if (!full_memory().ready) return state.SkipWithError("could not fill the trap memory");
    std::size_t i = kiv::sense::TRAP_MAX_OBS;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            kiv::sense::train(host(i), numbered(i), "check", true, address(i)).value);
        ++i;
    }
}
BENCHMARK(BM_TrainAtCaps);

}  // namespace
