// The full list load of bench/lists_bench.sh, in one process, run by hand:
//   KIV_DATA=DATA KIV_CONFIG=SETTINGS kiv_lists_load HOSTS_FILE [PROBES]
//     Builds the list manager and loader over DATA as the program does and times one
//     load_all over the cached feeds kiv_lists_feeds wrote. Meanwhile a reader thread calls
//     is_blocked on PROBES (256) names spread over HOSTS_FILE, one pass a millisecond (a busy
//     DNS server's rate, not a core of its own), noting when each first reads as blocked and
//     its slowest single call. Prints one line of key=value figures on standard error (the
//     loader logs on standard output):
//       load_all_ms          the whole load_all: reading, parsing, swaps, compact-set save
//       tracker_swap_ms      from the call until every tracker probe read as blocked
//       malware_swap_ms      the same for the threat probes
//       peak_rss_mb          the process's peak resident memory (rss_before_mb before the load)
//       reader_calls, reader_max_us, reader_over_1ms   the reader's calls during the load;
//       reader_max_at_ms     when its slowest call ended
//       tracker_domains, malware_domains, never_blocked, blocked_before
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/settings.h"
#include "core/trackers/lists/blocklist_loader.h"
#include "core/trackers/lists/blocklist_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Probe {
    std::string name;
    bool tracker = true;
    bool blocked_before = false;
    double first_blocked_ms = -1;  // since the load started; -1 until seen blocked
};

// Every step-th name of the hosts file, with the kind of the feed it sits under.
std::vector<Probe> probes_of(const char* path, std::size_t wanted) {
    std::vector<Probe> all;
    std::ifstream in(path);
    bool tracker = true;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# feed ", 0) == 0) {
            tracker = line.ends_with(" tracker");
        } else if (line.rfind("0.0.0.0 ", 0) == 0) {
            all.push_back({.name = line.substr(8), .tracker = tracker});
        }
    }
    const std::size_t step =
        std::max<std::size_t>(1, all.size() / std::max<std::size_t>(1, wanted));
    std::vector<Probe> picked;
    for (std::size_t i = 0; i < all.size(); i += step) picked.push_back(std::move(all[i]));
    return picked;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(
            stderr,
            "usage: KIV_DATA=DATA KIV_CONFIG=SETTINGS kiv_lists_load HOSTS_FILE [PROBES]\n");
        return 2;
    }
    std::vector<Probe> probes =
        probes_of(argv[1], argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 256);
    if (probes.empty()) {
        std::fprintf(stderr, "kiv_lists_load: no names in %s\n", argv[1]);
        return 1;
    }
    const kiv::core::EngineConfig config = kiv::core::load_config();
    const auto lists = std::make_shared<kiv::trackers::BlocklistManager>(config.document);
    kiv::trackers::BlocklistLoader loader(lists, config,
                                          kiv::trackers::loader_options(config.document));
    // A name the built-in sets or the shape test already block says nothing about the swap.
    for (Probe& probe : probes) probe.blocked_before = lists->is_blocked(probe.name).blocked;
    const double rss_before = peak_rss_mb();

    std::atomic<bool> loading{true};
    std::size_t calls = 0;
    std::size_t over_1ms = 0;
    double worst_us = 0;
    double worst_at_ms = 0;
    const Clock::time_point start = Clock::now();
    std::thread reader([&] {
        while (loading.load(std::memory_order_relaxed)) {
            for (Probe& probe : probes) {
                const Clock::time_point before = Clock::now();
                const bool blocked = lists->is_blocked(probe.name).blocked;
                const Clock::time_point after = Clock::now();
                const double us = ms_between(before, after) * 1000.0;
                ++calls;
                if (us > 1000.0) ++over_1ms;
                if (us > worst_us) {
                    worst_us = us;
                    worst_at_ms = ms_between(start, after);
                }
                if (blocked && probe.first_blocked_ms < 0)
                    probe.first_blocked_ms = ms_between(start, after);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const kiv::trackers::FullLoad load = loader.load_all();
    const double load_ms = ms_between(start, Clock::now());
    loading = false;
    reader.join();

    double tracker_swap = 0;
    double malware_swap = 0;
    std::size_t never = 0;
    std::size_t before = 0;
    for (const Probe& probe : probes) {
        if (probe.blocked_before) {
            ++before;
        } else if (probe.first_blocked_ms < 0) {
            ++never;
        } else {
            double& swap = probe.tracker ? tracker_swap : malware_swap;
            swap = std::max(swap, probe.first_blocked_ms);
        }
    }
    const kiv::trackers::BlocklistStats stats = lists->get_stats();
    if (!load.status.ok()) std::fprintf(stderr, "kiv_lists_load: %s\n", load.status.text().c_str());
    std::fprintf(stderr,
                 "load_all_ms=%.0f tracker_swap_ms=%.0f malware_swap_ms=%.0f peak_rss_mb=%.1f "
                 "rss_before_mb=%.1f reader_calls=%zu reader_max_us=%.0f reader_over_1ms=%zu "
                 "reader_max_at_ms=%.0f "
                 "tracker_domains=%zu malware_domains=%zu never_blocked=%zu blocked_before=%zu\n",
                 load_ms, tracker_swap, malware_swap, peak_rss_mb(), rss_before, calls, worst_us,
                 over_1ms, worst_at_ms, stats.tracker_domains, stats.malware_domains, never,
                 before);
    return never == 0 ? 0 : 1;
}
