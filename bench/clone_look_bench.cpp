// The lookalike name test over 100,000 names: random names (nearly all reach the copy-kit step
// and miss) and lookalikes of the listed brands (mostly settled at the first two steps), with a
// few sites this PC uses in the state file. Run by hand:
//   cmake --preset bench && cmake --build --preset bench && build/bench/bench/kiv_bench
//   --benchmark_filter=LookName
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_names.h"

#include "core/persist/app_state.h"
#include "core/sense/brands/brand_tables.h"
#include "core/sense/brands/clone_look.h"

namespace {
namespace fs = std::filesystem;

constexpr std::size_t NAMES = 100000;

// The state file lives under KIV_DATA: give it a folder of its own.
struct DataFolder {
    fs::path path = fs::temp_directory_path() / ("kiv-clone-bench-" + std::to_string(::getpid()));
    DataFolder() {
        fs::create_directories(path);
        ::setenv("KIV_DATA", path.c_str(), 0);
        kiv::persist::save_state(
            {{"familiar_hosts", {{"coolshop.example", 4}, {"mylibrary.example", 2}}},
             {"trusted_money_hosts", {"mycredit.example"}}});
    }
    ~DataFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// A brand label with a typo, a leet digit, bait or a dash part, under a cheap or common ending.
std::vector<std::string> lookalike_names(std::size_t count) {
    static const char* tails[] = {".com", ".top", ".example", ".co.uk", ".xyz"};
    static const char* baits[] = {"-login", "secure", "-verify", "1", "-help"};
    std::mt19937 rng(7);
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string label(kiv::sense::BRANDS[rng() % kiv::sense::BRANDS.size()].label);
        switch (rng() % 4) {
            case 0:
                label[rng() % label.size()] = 'x';
                break;  // a typo
            case 1:
                label += baits[rng() % 5];
                break;
            case 2:
                label = "account-" + label;
                break;
            default:
                for (char& c : label) c = c == 'o' ? '0' : c == 'l' ? '1' : c;
        }
        names.push_back(label + tails[rng() % 5]);
    }
    return names;
}

void run(benchmark::State& state, const std::vector<std::string>& names) {
    static const DataFolder data_folder;
    std::size_t hits = 0;
    for (auto _ : state) {
        for (const std::string& name : names) hits += kiv::sense::look_name(name).has_value();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
    state.counters["hit_share"] =
        static_cast<double>(hits) / static_cast<double>(state.iterations() * names.size());
    state.counters["ns_per_name"] =
        benchmark::Counter(static_cast<double>(state.iterations() * names.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void LookNameRandom(benchmark::State& state) {
    static const std::vector<std::string> names = kiv::bench::make_names(NAMES, 11, 3);
    run(state, names);
}
BENCHMARK(LookNameRandom)->Unit(benchmark::kMillisecond);

void LookNameLookalikes(benchmark::State& state) {
    static const std::vector<std::string> names = lookalike_names(NAMES);
    run(state, names);
}
BENCHMARK(LookNameLookalikes)->Unit(benchmark::kMillisecond);

}  // namespace
