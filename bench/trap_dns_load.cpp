// DNS answers per second from the real loopback DNS server for names that each need a trap
// decision, with the trap off and on, measured side by side in one run, printing a Markdown
// table with the ratio. Run by hand:
//   kiv_trap_dns_load [SECONDS] [ROUNDS]
// Two servers on loopback, each on an engine loop of its own, forward to an in-process upstream
// that answers every A question with 192.0.2.1. The second hands each answered name to the trap
// on a worker pool through the engine's bounded trap queue, as the engine wires it. Every name
// asked is new, so every answer comes from upstream and every name needs a trap decision. The
// servers are measured in alternating rounds (the median shown); the trap memory lives in a
// private data folder.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/asio.h"
#include "common/logging.h"
#include "core/engine/dns_trap.h"
#include "core/engine/engine.h"
#include "dns_load.h"

namespace {

using namespace kiv::bench;

constexpr int WORKERS = 4;  // the engine's default pool

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const PrivateDataFolder data("kiv-bench-trap-dns-");
    kiv::log::set_levels(kiv::log::Level::warning);

    std::atomic<long long> traps_run{0};
    kiv::asio::thread_pool pool(WORKERS);
    kiv::core::TrapQueue traps(pool.get_executor(), kiv::core::TRAP_QUEUE_MAX,
                               kiv::core::TRAP_DRAINERS,
                               [&traps_run](const kiv::sense::TrapBlock& block) {
                                   kiv::sense::notice_or_none(block);
                                   traps_run.fetch_add(1, std::memory_order_relaxed);
                               });
    kiv::trackers::DNSResolverHooks trapped = upstream_hooks();
    trapped.on_answer = kiv::core::trap_on_pool(traps);
    DnsServerOnLoop off(upstream_hooks());
    DnsServerOnLoop on(std::move(trapped));
    if (!off.ok() || !on.ok()) {
        std::fprintf(stderr, "a DNS server did not start\n");
        return 1;
    }
    const auto names = [](std::string tag) {
        return [tag = std::move(tag)](int thread, long long n) {
            return tag + "t" + std::to_string(thread) + "q" + std::to_string(n) +
                   ".trap-bench.example";
        };
    };
    measure_answers(off.port(), 1.0, names("warm-off"));
    measure_answers(on.port(), 1.0, names("warm-on"));
    const long long traps_before = traps_run.load();
    const long long dropped_before = traps.dropped();
    const SideBySide runs = alternate_rounds(rounds, [&](bool trap_on, int round) {
        const std::string tag = "r" + std::to_string(round) + (trap_on ? "on" : "off");
        return measure_answers(trap_on ? on.port() : off.port(), seconds, names(tag));
    });
    pool.join();  // the traps still queued finish
    const long long decided = traps_run.load() - traps_before;
    const long long dropped = traps.dropped() - dropped_before;
    const double on_seconds = rounds * seconds;
    const double off_median = runs.without.median_qps(), on_median = runs.with.median_qps();
    std::printf("\n### DNS answers a second with the trap off and on\n\n");
    std::printf(
        "Every name new (each needs a trap decision); median of %d alternating "
        "rounds of %.0f s; %d load threads x %d in flight; pool of %d workers, %zu of "
        "them for the trap; queue bound %zu.\n\n",
        rounds, seconds, LOAD_THREADS, LOAD_WINDOW, WORKERS, kiv::core::TRAP_DRAINERS,
        kiv::core::TRAP_QUEUE_MAX);
    print_table({"trap", "answers/s", "lost", "trap decisions", "decisions/s", "dropped"},
                {{"off", whole(off_median), std::to_string(runs.without.lost), "-", "-", "-"},
                 {"on", whole(on_median), std::to_string(runs.with.lost), std::to_string(decided),
                  whole(on_seconds > 0 ? decided / on_seconds : 0.0), std::to_string(dropped)}});
    std::printf("\nanswers/s on/off: %.3f\n", off_median > 0 ? on_median / off_median : 0.0);
    return 0;
}
