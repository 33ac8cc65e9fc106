// The compact host set against a plain std::unordered_set<std::string> holding the same names:
// build (hash, sort, dedupe, save) and load of 1 million names, and the look-up of a 6-label
// name over 2 million listed names. Run by hand; prints times, heap bytes and allocations.
#include <malloc.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "bench_names.h"

#include "common/host_name.h"
#include "core/trackers/hostset/kivset.h"
#include "core/trackers/hostset/short_blake2s.h"
#include "platform/atomic_file.h"

namespace {
namespace fs = std::filesystem;
using kiv::bench::allocations;
using kiv::trackers::Kivset;

// A level, not a running total: what was allocated and freed between two readings cancels out, so
// callers subtract a reading taken before a build from one taken after it.
std::size_t heap_in_use() { return mallinfo2().uordblks; }

// The process id in the name keeps two runs at the same time out of each other's files. Removal
// passes an error code so that a failed clean-up cannot throw from the destructor.
struct BenchFolder {
    fs::path path = fs::temp_directory_path() / ("kiv-bench-" + std::to_string(::getpid()));
    BenchFolder() { fs::create_directories(path); }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Made on first use and removed at normal exit, so a file one benchmark writes is still there for
// the next.
const fs::path& bench_folder() {
    static const BenchFolder folder;
    return folder.path;
}

// Generated once and shared, so both kinds of set are built from the same names. Callers fetch it
// before their timed loop, which keeps the generation out of the figures.
const std::vector<std::string>& million_names() {
    static const std::vector<std::string> names = kiv::bench::make_names(1'000'000, 1, 3);
    return names;
}

void BM_KivsetBuildAndSave_1M(benchmark::State& state) {
    const auto& names = million_names();
    const fs::path path = bench_folder() / "compact.kivset";
    for (auto _ : state) {
        // Read afresh in each iteration: the set of the previous one has been destroyed by then
        // and does not count.
        const std::size_t before = heap_in_use();
        Kivset set = kiv::trackers::build_from_hosts(names);
        state.counters["set_bytes"] = static_cast<double>(heap_in_use() - before);
        state.counters["bytes_per_name"] = static_cast<double>(heap_in_use() - before) / set.size();
        // Saving is part of the timed work, but comes after both heap readings so that its buffers
        // cannot show up in the byte counters.
        if (!set.save(path).ok()) state.SkipWithError("save failed");
        benchmark::DoNotOptimize(set);
    }
}

void BM_KivsetLoad_1M(benchmark::State& state) {
    const fs::path path = bench_folder() / "compact.kivset";
    // Normally the build benchmark has left this file; when a filter leaves that one out, the file
    // is made here, before timing starts.
    if (!fs::exists(path)) kiv::trackers::build_from_hosts(million_names()).save(path);
    for (auto _ : state) {
        auto set = kiv::trackers::load_bytes(path);
        // The margin of 10,000 under the million allows for duplicate names, while an empty or
        // badly short set still fails.
        if (!set || set->size() < 990'000) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(set);
    }
}

void BM_UnorderedSetBuild_1M(benchmark::State& state) {
    const auto& names = million_names();
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        std::unordered_set<std::string> set;
        // Normalising is timed as part of the baseline's build. Nothing is reserved here, so the
        // rehashing of a growing table is timed too.
        for (const auto& name : names) set.insert(kiv::normalize_host(name));
        state.counters["set_bytes"] = static_cast<double>(heap_in_use() - before);
        state.counters["bytes_per_name"] = static_cast<double>(heap_in_use() - before) / set.size();
        benchmark::DoNotOptimize(set);
    }
}

// The baseline's load: the same names as a text file, one a line, read and inserted.
void BM_UnorderedSetLoad_1M(benchmark::State& state) {
    const fs::path path = bench_folder() / "names.txt";
    if (!fs::exists(path)) {
        std::string text;
        for (const auto& name : million_names()) {
            text += name;
            text += '\n';
        }
        kiv::write_file_atomic(path, text);
    }
    for (auto _ : state) {
        const auto text = kiv::read_file(path);
        std::unordered_set<std::string> set;
        set.reserve(1'000'000);
        // A file that could not be read becomes an empty view: the loop is skipped and the size
        // check below reports the failure. The view points into text, which must outlive the loop.
        std::string_view rest = text ? std::string_view(*text) : std::string_view();
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            set.emplace(rest.substr(0, end));
            // A last line without a newline needs its own case, since npos + 1 wraps to 0 and the
            // loop would never end. With "a.com\nb.com" the first pass removes 5 + 1 characters,
            // the second finds no newline and removes the remaining 5.
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        if (set.size() < 990'000) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(set);
    }
}

// Two million listed names, and 4096 distinct 6-label names to ask (so the one-entry memo does
// not answer): "hit" names sit under a listed two-label name (found on the last suffix asked,
// the worst case), "miss" names under none.
struct LookupWorld {
    // Must stay declared before the two sets, which are initialised from it in declaration order.
    std::vector<std::string> listed = kiv::bench::make_names(2'000'000, 2, 3);
    Kivset set = kiv::trackers::build_from_hosts(listed);
    std::unordered_set<std::string> baseline{listed.begin(), listed.end()};
    std::vector<std::string> hits;
    std::vector<std::string> misses;

    LookupWorld() {
        std::mt19937 rng(3);
        // The counter also advances on skipped picks, so the numbers have gaps but never repeat,
        // and an apex drawn twice still gives two different names. The fixed seed gives the same
        // picks for the same list.
        for (std::size_t i = 0; hits.size() < 4096; ++i) {
            const std::string& apex = listed[rng() % listed.size()];
            // Exactly one dot means two labels; the four put in front make six, as in
            // a0.px.t.analytics.shop.com. The loop can end only if the list holds such names.
            if (std::count(apex.begin(), apex.end(), '.') != 1) continue;
            std::string name = "a";
            name += std::to_string(i);
            name += ".px.t.analytics.";
            name += apex;
            hits.push_back(std::move(name));
        }
        std::uniform_int_distribution<int> letter('a', 'z');
        // Absence from the list is not checked but rests on chance: ten random letters give 26^10,
        // about 1.4e14, labels against two million names. The blocked_share counter would show a
        // stray match.
        while (misses.size() < 4096) {
            std::string label;
            for (int k = 0; k < 10; ++k) label += static_cast<char>(letter(rng));
            std::string name = "m";
            name += std::to_string(misses.size());
            name += ".px.t.analytics.";
            name += label;
            name += ".com";
            misses.push_back(std::move(name));
        }
    }
};

// Building this is slow, so it happens once, on the first call. Benchmarks call it before their
// loop to keep it out of the timing.
LookupWorld& world() {
    static LookupWorld w;
    return w;
}

template <bool Hit>
void BM_KivsetHostBlocked_6Labels_2M(benchmark::State& state) {
    auto& w = world();
    const auto& names = Hit ? w.hits : w.misses;
    std::size_t i = 0;
    std::uint64_t found = 0;
    // Taken after the world exists, so the difference covers the look-ups and not the set-up.
    const std::uint64_t allocs_before = allocations();
    for (auto _ : state) {
        // The mask replaces a modulo and works because each list holds exactly 4096 names, a power
        // of two: index 4095 is followed by 4096 & 4095 = 0. Another list size needs another mask.
        found += w.set.host_blocked(names[i++ & 4095]);
    }
    const std::uint64_t allocs = allocations() - allocs_before;
    state.counters["allocs_per_op"] =
        static_cast<double>(allocs) / static_cast<double>(state.iterations());
    // A check on the run as well as a figure: 1 is expected for the listed names and about 0 for
    // the unlisted ones.
    state.counters["blocked_share"] =
        static_cast<double>(found) / static_cast<double>(state.iterations());
}

template <bool Hit>
void BM_UnorderedSetLookup_6Labels_2M(benchmark::State& state) {
    auto& w = world();
    const auto& names = Hit ? w.hits : w.misses;
    std::size_t i = 0;
    std::uint64_t found = 0;
    const std::uint64_t allocs_before = allocations();
    for (auto _ : state) {
        const std::string host = kiv::normalize_host(names[i++ & 4095]);
        // The same suffixes the compact set asks: the name and its parents down to two labels.
        std::string_view rest = host;
        bool blocked = false;
        // Stops at a single label: a0.px.t.analytics.shop.com is asked as five suffixes, the last
        // being shop.com, and "com" is never asked.
        while (rest.find('.') != std::string_view::npos) {
            // This set's count takes a std::string, so each suffix is copied, and one too long for
            // the string's internal buffer costs an allocation that allocs_per_op includes.
            if (w.baseline.count(std::string(rest))) {
                blocked = true;
                break;
            }
            rest.remove_prefix(rest.find('.') + 1);
        }
        found += blocked;
    }
    const std::uint64_t allocs = allocations() - allocs_before;
    state.counters["allocs_per_op"] =
        static_cast<double>(allocs) / static_cast<double>(state.iterations());
    state.counters["blocked_share"] =
        static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_KivsetHostBlocked_Memo(benchmark::State& state) {
    auto& w = world();
    // The same name every time, so from the second call on the memo can answer.
    const std::string& name = w.hits.front();
    for (auto _ : state) benchmark::DoNotOptimize(w.set.host_blocked(name));
}

// One search of the sorted array (with the set's lock), for keys spread over the whole set.
void BM_KivsetContains_2M(benchmark::State& state) {
    auto& w = world();
    std::vector<std::uint64_t> keys;
    std::mt19937_64 rng(5);
    // Random keys go straight to the search without hashing a name. Practically all are absent, as
    // two million entries fill almost nothing of a 64-bit range.
    for (int i = 0; i < 4096; ++i) keys.push_back(rng());
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(w.set.contains(keys[i++ & 4095]));
}

// The look-up's own work without the memory reads: normalise, hash five suffixes, lock.
void BM_KivsetHostBlocked_EmptySet(benchmark::State& state) {
    auto& w = world();
    const Kivset empty;
    std::size_t i = 0;
    // Consecutive names differ, so the memo cannot answer here either. Set against the unlisted
    // look-up, the gap shows what searching the full array costs.
    for (auto _ : state) benchmark::DoNotOptimize(empty.host_blocked(w.misses[i++ & 4095]));
}

// Five suffixes of a 6-label name through the vector hash at once.
void BM_ShortBlake2s_5(benchmark::State& state) {
    const std::string_view suffixes[] = {"a1.px.t.analytics.shop.example",
                                         "px.t.analytics.shop.example", "t.analytics.shop.example",
                                         "analytics.shop.example", "shop.example"};
    // One result per suffix, so its length must match the count passed below. The reported time is
    // for all five together; divide it by five to compare with BM_HostHash.
    std::uint64_t out[5];
    for (auto _ : state) {
        kiv::trackers::short_blake2s(suffixes, 5, out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_HostHash(benchmark::State& state) {
    const std::string name = "tracker.shop.example";
    for (auto _ : state) benchmark::DoNotOptimize(kiv::trackers::host_hash(name));
}

}  // namespace

// Registered before the load so that the saved file is ready for it. The fixed iteration counts
// keep the million-name runs short instead of letting the library choose.
BENCHMARK(BM_KivsetBuildAndSave_1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KivsetLoad_1M)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnorderedSetBuild_1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnorderedSetLoad_1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HostHash);
BENCHMARK(BM_ShortBlake2s_5);
BENCHMARK(BM_KivsetContains_2M);
BENCHMARK(BM_KivsetHostBlocked_EmptySet);
// The name given here replaces the bare template argument in the report.
BENCHMARK_TEMPLATE(BM_KivsetHostBlocked_6Labels_2M, true)
    ->Name("BM_KivsetHostBlocked_6Labels_2M/listed");
BENCHMARK_TEMPLATE(BM_KivsetHostBlocked_6Labels_2M, false)
    ->Name("BM_KivsetHostBlocked_6Labels_2M/unlisted");
BENCHMARK_TEMPLATE(BM_UnorderedSetLookup_6Labels_2M, true)
    ->Name("BM_UnorderedSetLookup_6Labels_2M/listed");
BENCHMARK_TEMPLATE(BM_UnorderedSetLookup_6Labels_2M, false)
    ->Name("BM_UnorderedSetLookup_6Labels_2M/unlisted");
BENCHMARK(BM_KivsetHostBlocked_Memo);
