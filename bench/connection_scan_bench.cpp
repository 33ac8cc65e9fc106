// One connection scan over a generated /proc tree of 2,000 established sockets (1,500 IPv4,
// 500 IPv6) held by 500 processes, each process also holding non-socket files: the TCP table
// read alone, and the whole scan (listing, cached reverse names, verdicts, rows). Run by hand:
//   cmake --preset bench && cmake --build --preset bench && build/bench/bench/kiv_bench
//   --benchmark_filter=ConnectionScan
// Prints the time of one scan and its heap allocations.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "core/sense/pc/connection_scan.h"
#include "platform/tcp_table.h"

namespace {
namespace fs = std::filesystem;

constexpr int SOCKETS = 2000;
constexpr int V6_SOCKETS = 500;
constexpr int PROCESSES = 500;
constexpr int OTHER_FILES = 6;  // per process: pipes, files, devices

struct ProcTree {
    fs::path root = fs::temp_directory_path() / ("kiv-scan-bench-" + std::to_string(::getpid()));

    ProcTree() {
        fs::create_directories(root / "net");
        std::ofstream v4(root / "net/tcp"), v6(root / "net/tcp6");
        const char* header =
            "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
            "timeout inode\n";
        v4 << header;
        v6 << header;
        char line[256];
        for (int i = 0; i < SOCKETS; ++i) {
            const unsigned inode = 100000 + i;
            if (i < SOCKETS - V6_SOCKETS) {
                // 198.51.(i/256).(i%256), stored as the raw little-endian word
                const unsigned raw = 198u | 51u << 8 | (i / 256u) << 16 | (i % 256u) << 24;
                std::snprintf(line, sizeof line,
                              "%4d: 0100007F:%04X %08X:01BB 01 00000000:00000000 00:00000000 "
                              "00000000  1000        0 %u 1 0000000000000000 20 4 30 10 -1\n",
                              i, 40000 + i, raw, inode);
                v4 << line;
            } else {
                std::snprintf(line, sizeof line,
                              "%4d: 00000000000000000000000001000000:%04X "
                              "B80D0120000000000000000000%06X:01BB 01 00000000:00000000 "
                              "00:00000000 00000000  1000        0 %u 1 0000000000000000 20 4 30 "
                              "10 -1\n",
                              i, 40000 + i, i, inode);
                v6 << line;
            }
        }
        for (int p = 0; p < PROCESSES; ++p) {
            const fs::path folder = root / std::to_string(1000 + p);
            fs::create_directories(folder / "fd");
            std::ofstream(folder / "comm") << "program-" << p << "\n";
            int fd = 0;
            for (int f = 0; f < OTHER_FILES; ++f)
                fs::create_symlink(f % 2 ? "/dev/null" : "pipe:[7]",
                                   folder / "fd" / std::to_string(fd++));
            for (int s = p; s < SOCKETS; s += PROCESSES)
                fs::create_symlink("socket:[" + std::to_string(100000 + s) + "]",
                                   folder / "fd" / std::to_string(fd++));
        }
    }
    ~ProcTree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

const ProcTree& tree() {
    static const ProcTree instance;
    return instance;
}

// Every address has a name that leads back to it; one in ten names is listed.
class TableResolver final : public kiv::platform::ReverseResolver {
public:
    std::string name_of(std::string_view ip) override {
        std::string name = "h" + std::string(ip) + ".example";
        for (char& c : name)
            if (c == ':' || c == '.') c = '-';
        name.replace(name.size() - 8, 1, ".");
        forward_[name] = std::string(ip);
        return name;
    }
    std::vector<std::string> addresses_of(std::string_view host) override {
        const auto found = forward_.find(std::string(host));
        return found == forward_.end() ? std::vector<std::string>() : std::vector{found->second};
    }

private:
    std::unordered_map<std::string, std::string> forward_;
};

kiv::trackers::BlockVerdict verdict(std::string_view host) {
    return host.size() % 10 == 0 ? kiv::trackers::BlockVerdict::block("tracker")
                                 : kiv::trackers::BlockVerdict::pass();
}

void BM_ConnectionScanTable(benchmark::State& state) {
    const std::string root = tree().root.string();
    std::uint64_t allocs = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const std::uint64_t before = kiv::bench::allocations();
        const auto table = kiv::platform::established_tcp(root);
        allocs = kiv::bench::allocations() - before;
        rows = table.value.size();
        benchmark::DoNotOptimize(table);
    }
    state.counters["sockets"] = static_cast<double>(rows);
    state.counters["allocations"] = static_cast<double>(allocs);
}

// A fresh scan each time (the gap is 20 s, so each run makes its own scanner), with the reverse
// names already cached as they are between the program's scans.
void BM_ConnectionScanWhole(benchmark::State& state) {
    const std::string root = tree().root.string();
    std::uint64_t allocs = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kiv::sense::ConnectionScan scan(kiv::sense::ScanSources{
            .connections = [root] { return kiv::platform::established_tcp(root); },
            .resolver = std::make_shared<TableResolver>()});
        scan.bind(verdict, [](kiv::flow::FlowEvent) {});
        state.ResumeTiming();
        const std::uint64_t before = kiv::bench::allocations();
        rows = scan.tick().size();
        allocs = kiv::bench::allocations() - before;
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["allocations"] = static_cast<double>(allocs);
}

}  // namespace

BENCHMARK(BM_ConnectionScanTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectionScanWhole)->Unit(benchmark::kMillisecond);
