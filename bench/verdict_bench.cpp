// The host verdict over 2 million listed names, against the same walk over plain
// std::unordered_set<std::string> sets, and the memory of 1 million names across the four
// sets against four unordered sets holding the same names. Run by hand:
//   cmake --preset bench && cmake --build --preset bench && build/bench/bench/kiv_bench
//   --benchmark_filter=Verdict
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_names.h"

#include "common/logging.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/verdict/host_verdict.h"

namespace {
namespace fs = std::filesystem;
using kiv::trackers::BlocklistManager;

// The manager writes its files under KIV_DATA: give it a folder of its own.
struct DataFolder {
    // The process id keeps two runs at the same time out of each other's files.
    fs::path path = fs::temp_directory_path() / ("kiv-verdict-bench-" + std::to_string(::getpid()));
    DataFolder() {
        // A KIV_DATA already set in the environment is kept (setenv's last argument is 0), and the
        // block-list files then go there instead of under `path`.
        fs::create_directories(path);
        ::setenv("KIV_DATA", path.c_str(), 0);
    }
    // The error_code form of remove_all does not throw on a file system error, which matters in a
    // destructor that runs at program exit.
    ~DataFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};
// Built before main, so KIV_DATA is set by the time write_miner_file reads it with getenv and the
// first manager is made.
const DataFolder data_folder;

// `label` followed by `tail` (appends, where GCC 12 warns on chains of +).
std::string under(std::string label, std::string_view tail) {
    label += tail;
    return label;
}

// Counts dots plus one: "a.b.com" gives 3, and an empty name gives 1.
int labels_of(const std::string& name) {
    return 1 + static_cast<int>(std::count(name.begin(), name.end(), '.'));
}

// A 6-label name: extra labels in front of `base`.
std::string six_labels(const std::string& base, std::mt19937& rng) {
    // Labels go only in front, so `base` stays a suffix and a listed base still blocks the longer
    // name. A three-label base gets three more; one with six or more comes back unchanged.
    std::string name = base;
    while (labels_of(name) < 6) {
        std::string longer = kiv::bench::random_label(rng, 4, 9);
        longer += '.';
        longer += name;
        name = std::move(longer);
    }
    return name;
}

// A name may be in both `trackers` and `ads`; the other lists share no name with each other.
struct Sets {
    std::vector<std::string> trackers, ads, malware, miner;
};

// `total` distinct names: 75% tracker (a fifth of them also ads), 22.5% malware, 2.5% miner.
Sets make_sets(std::size_t total, std::uint32_t seed) {
    std::vector<std::string> all = kiv::bench::make_names(total, seed, 4);
    Sets sets;
    // For 2,000,000 names this gives 1,500,000 trackers, 450,000 malware and the remaining 50,000
    // miners, with 300,000 of the trackers repeated as ads. The miners take whatever is left, so
    // rounding in the divisions loses no name.
    const std::size_t trackers = total * 3 / 4;
    const std::size_t malware = total * 9 / 40;
    sets.trackers.assign(all.begin(), all.begin() + trackers);
    for (std::size_t i = 0; i < trackers; i += 5) sets.ads.push_back(all[i]);
    sets.malware.assign(all.begin() + trackers, all.begin() + trackers + malware);
    sets.miner.assign(all.begin() + trackers + malware, all.end());
    return sets;
}

// The stream closes on return, which flushes the file before fill asks the manager to load it.
void write_miner_file(const std::vector<std::string>& miner) {
    fs::create_directories(fs::path(std::getenv("KIV_DATA")) / "blocklists");
    std::ofstream out(fs::path(std::getenv("KIV_DATA")) / "blocklists" / "crypto_miners.txt");
    for (const std::string& host : miner) out << host << '\n';
}

// Trackers, ads and malware are handed over in memory, but miners go through a file, so the file
// must be written before load_miner_list. That disk work is part of every fill time reported.
void fill(BlocklistManager& manager, const Sets& sets) {
    manager.replace_tracker_sets(sets.trackers, sets.ads);
    manager.replace_malware_set(sets.malware);
    write_miner_file(sets.miner);
    manager.load_miner_list();
}

// ---- The walk over plain unordered sets, as a straightforward C++ program would write it ----

struct Baseline {
    // `approved` and `custom` stay empty, so their steps in the walk are look-ups in empty sets.
    std::unordered_set<std::string> approved, custom, miner, malware, ad, tracker;

    // Each set copies its strings, so the Sets can be freed once this returns.
    explicit Baseline(const Sets& sets)
        : miner(sets.miner.begin(), sets.miner.end()),
          malware(sets.malware.begin(), sets.malware.end()),
          ad(sets.ads.begin(), sets.ads.end()),
          tracker(sets.trackers.begin(), sets.trackers.end()) {}

    // Gives the host and then each parent, longest first: "a.b.com" gives "a.b.com", "b.com",
    // "com". An empty host gives no names.
    static std::vector<std::string> suffixes(std::string_view host) {
        std::vector<std::string> out;
        while (!host.empty()) {
            out.emplace_back(host);
            const std::size_t dot = host.find('.');
            if (dot == std::string_view::npos) break;
            host.remove_prefix(dot + 1);
        }
        return out;
    }
    static bool any(const std::unordered_set<std::string>& set,
                    const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            if (set.count(name) != 0) return true;
        }
        return false;
    }
    // Gives the name of the list that blocks the host, or nullptr when it is approved or unlisted.
    // Whole lists are tried in order, so an approved parent wins over any listed name. A six-label
    // miss costs the full walk: six names in each of six sets, 36 look-ups.
    const char* verdict(std::string_view host) const {
        const std::vector<std::string> names = suffixes(host);
        if (any(approved, names)) return nullptr;
        if (any(custom, names)) return "custom";
        if (any(miner, names)) return "miner";
        if (any(malware, names)) return "malware";
        // Ads and trackers are walked together, so the longest listed name decides between them.
        // The ad set is asked first because every ad is also a tracker and would otherwise never
        // be reported as an ad.
        for (const std::string& name : names) {
            if (ad.count(name) != 0) return "ad";
            if (tracker.count(name) != 0) return "tracker";
        }
        return nullptr;
    }
};

// ---- The world of 2 million listed names ----

struct World {
    // Kept for the life of the World, as the hits are drawn from its trackers after the manager is
    // filled.
    Sets sets = make_sets(2'000'000, 7);
    std::unique_ptr<BlocklistManager> manager;
    std::unique_ptr<Baseline> baseline;
    std::vector<std::string> hits, misses;  // 6-label names
    double fill_ms = 0, rebuild_ms = 0;

    World() {
        kiv::log::set_levels(kiv::log::Level::warning);
        manager = std::make_unique<BlocklistManager>(kiv::Json::object());
        const auto t0 = std::chrono::steady_clock::now();
        fill(*manager, sets);
        const auto t1 = std::chrono::steady_clock::now();
        // A fixed seed makes the same rules, hits and misses on each run, so runs can be compared.
        std::mt19937 rng(11);
        for (int i = 0; i < 100; ++i)
            manager->add_custom_rule(under(kiv::bench::random_label(rng, 6, 10), ".rule.example"));
        for (int i = 0; i < 100; ++i)
            manager->approve_site(under(kiv::bench::random_label(rng, 6, 10), ".approved.example"));
        for (int i = 0; i < 2000; ++i)
            manager->remember_cloak(under(kiv::bench::random_label(rng, 6, 10), ".cloak.example"));
        const auto t2 = std::chrono::steady_clock::now();
        // Timed apart from the fill, and after the custom rules, approvals and cloaks have been
        // added.
        manager->rebuild_kivset(false);
        const auto t3 = std::chrono::steady_clock::now();
        fill_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        rebuild_ms = std::chrono::duration<double, std::milli>(t3 - t2).count();
        baseline = std::make_unique<Baseline>(sets);
        // Steps through the trackers 97 at a time to spread the hits over the list. Bases with
        // more than six labels are passed over, so every hit has exactly six.
        for (std::size_t i = 0; hits.size() < 4096; i += 97) {
            const std::string& base = sets.trackers[i % sets.trackers.size()];
            if (labels_of(base) <= 6) hits.push_back(six_labels(base, rng));
        }
        // One label, four more and "com" make six, the same depth as the hits, so hits and misses
        // differ by the outcome and not by the name's length in labels.
        while (misses.size() < 4096) {
            std::string name = kiv::bench::random_label(rng, 4, 9);
            for (int l = 0; l < 4; ++l) {
                name += '.';
                name += kiv::bench::random_label(rng, 4, 9);
            }
            misses.push_back(under(std::move(name), ".com"));
        }
    }
};

// Built on first use, so a run filtered to the memory benchmark does not pay for it. It is made
// after data_folder and so destroyed before it: the manager is gone when its folder is removed.
World& world() {
    static World w;
    return w;
}

void report_setup(benchmark::State& state) {
    state.counters["fill_2M_ms"] = world().fill_ms;
    state.counters["rebuild_2M_ms"] = world().rebuild_ms;
}

void Verdict_ForDns_SameHit(benchmark::State& state) {
    World& w = world();
    const std::string& name = w.hits.front();
    for (auto _ : state) benchmark::DoNotOptimize(kiv::trackers::for_dns(name, w.manager.get()));
    // Checked once after the loop, outside the timed part, so a broken setup fails instead of
    // showing a fast figure.
    if (!kiv::trackers::for_dns(name, w.manager.get()).blocked)
        state.SkipWithError("hit not blocked");
    report_setup(state);
}

void Verdict_ForDns_SameMiss(benchmark::State& state) {
    World& w = world();
    const std::string& name = w.misses.front();
    for (auto _ : state) benchmark::DoNotOptimize(kiv::trackers::for_dns(name, w.manager.get()));
    if (kiv::trackers::for_dns(name, w.manager.get()).blocked) state.SkipWithError("miss blocked");
}

void Verdict_ForDns_RotatingHits(benchmark::State& state) {
    World& w = world();
    std::size_t i = 0;
    // The mask wraps the index because there are exactly 4096 names: 4095 is followed by 4096 &
    // 4095 = 0. It works only while the count in World is that power of two.
    for (auto _ : state)
        benchmark::DoNotOptimize(kiv::trackers::for_dns(w.hits[i++ & 4095], w.manager.get()));
}

void Verdict_ForDns_RotatingMisses(benchmark::State& state) {
    World& w = world();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(kiv::trackers::for_dns(w.misses[i++ & 4095], w.manager.get()));
}

void Verdict_Baseline_SameHit(benchmark::State& state) {
    World& w = world();
    // Each call builds its suffix strings anew, so their allocations are part of the baseline's
    // cost.
    for (auto _ : state) benchmark::DoNotOptimize(w.baseline->verdict(w.hits.front()));
}

void Verdict_Baseline_SameMiss(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) benchmark::DoNotOptimize(w.baseline->verdict(w.misses.front()));
}

void Verdict_Baseline_RotatingHits(benchmark::State& state) {
    World& w = world();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(w.baseline->verdict(w.hits[i++ & 4095]));
}

void Verdict_Baseline_RotatingMisses(benchmark::State& state) {
    World& w = world();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(w.baseline->verdict(w.misses[i++ & 4095]));
}

// ---- Memory of 1 million names across the four sets, each measured in a fresh child ----

std::size_t resident_bytes() {
    // The first two fields of statm are total and resident size, both in pages, hence the
    // multiplication by the page size.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}
// Bytes malloc has handed out and not got back; free space the allocator still holds is left out.
std::size_t heap_bytes() { return mallinfo2().uordblks; }

// Plain doubles only, so it can cross the pipe as raw bytes between two copies of the same
// program.
struct Footprint {
    double resident_mb = 0, heap_mb = 0, build_ms = 0;
};

// Runs `build` in a child process: it makes the names, frees them after building, and reports
// what stays (resident after trimming the allocator, and heap bytes in use).
template <class Build>
Footprint in_child(Build build) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t child = ::fork();
    // The child leaves through _exit, which runs no static destructors, so the parent's data
    // folder is not removed.
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::malloc_trim(0);
        // Sampled after a trim: free pages left over from the parent would otherwise be refilled
        // by the build without the resident size growing.
        const std::size_t rss_before = resident_bytes(), heap_before = heap_bytes();
        Footprint f;
        f.build_ms = build();
        ::malloc_trim(0);
        f.resident_mb = static_cast<double>(resident_bytes() - rss_before) / (1 << 20);
        f.heap_mb = static_cast<double>(heap_bytes() - heap_before) / (1 << 20);
        (void)!::write(pipe_fds[1], &f, sizeof f);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its own write end, so if the child dies early or fork failed, the read
    // meets end of file and the zeros stay.
    Footprint f;
    (void)!::read(pipe_fds[0], &f, sizeof f);
    ::close(pipe_fds[0]);
    ::waitpid(child, nullptr, 0);
    return f;
}

// Building hands back only a time, so these pointers keep the result alive until the child has
// taken its second sample. They are set in the child alone; the parent's stay null.
BlocklistManager* kept_manager = nullptr;  // lives until the child exits
Baseline* kept_baseline = nullptr;

void Verdict_Memory_1M(benchmark::State& state) {
    Footprint ours, plain;
    for (auto _ : state) {
        ours = in_child([] {
            kiv::log::set_levels(kiv::log::Level::warning);
            auto manager = std::make_unique<BlocklistManager>(kiv::Json::object());
            const auto start = std::chrono::steady_clock::now();
            {
                // The inner scope frees the names before the build returns, leaving only the
                // manager to be measured. Making and freeing them counts in the build time, here
                // and for the unordered sets alike.
                const Sets sets = make_sets(1'000'000, 3);
                fill(*manager, sets);
                manager->rebuild_kivset(false);
            }
            kept_manager = manager.release();
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             start)
                .count();
        });
        plain = in_child([] {
            const auto start = std::chrono::steady_clock::now();
            {
                // The same count and seed as above, so both sides hold the same names.
                const Sets sets = make_sets(1'000'000, 3);
                kept_baseline = new Baseline(sets);
            }
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             start)
                .count();
        });
    }
    state.counters["kiv_resident_MB"] = ours.resident_mb;
    state.counters["kiv_heap_MB"] = ours.heap_mb;
    state.counters["kiv_build_ms"] = ours.build_ms;
    state.counters["unordered_resident_MB"] = plain.resident_mb;
    state.counters["unordered_heap_MB"] = plain.heap_mb;
    state.counters["unordered_build_ms"] = plain.build_ms;
}

BENCHMARK(Verdict_ForDns_SameHit)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Verdict_ForDns_SameMiss)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Verdict_ForDns_RotatingHits)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Verdict_ForDns_RotatingMisses)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Verdict_Baseline_SameHit)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Verdict_Baseline_SameMiss)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Verdict_Baseline_RotatingHits)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Verdict_Baseline_RotatingMisses)->Repetitions(5)->ReportAggregatesOnly(true);
// One iteration already builds both structures from a million names, so the library is kept from
// repeating it to gather time.
BENCHMARK(Verdict_Memory_1M)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
