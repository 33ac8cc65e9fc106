// DNS answers per second for listed names from the real loopback DNS server with the moment
// intake wired behind the event flow and without it, side by side in one run, then what one
// network event costs the intake on its worker. Run by hand:
//   kiv_intake_dns_load [SECONDS] [ROUNDS]
// Two servers on loopback, each on an engine loop of its own, block every name under LISTED_TAIL
// as malware and hand their events to an event flow of their own (the engine's, on one shared
// pool of four workers). The wired flow's intake is the program's (`on_network_event`); the
// other flow's does nothing, so the two differ by the intake alone. Every asked name is new, so
// no repeat is coalesced and the intake's bounded queue takes what it can (drops are shown);
// a second set cycles through eight names, which the flow coalesces. The servers are measured in
// alternating rounds (the median shown). All state lives in a private data folder.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/asio.h"
#include "common/logging.h"
#include "core/engine/event_flow.h"
#include "core/moment/intake/hold_engine.h"
#include "core/moment/score/rush_probe.h"
#include "dns_load.h"

namespace {

using namespace kiv::bench;
namespace core = kiv::core;
namespace flow = kiv::flow;
using Clock = std::chrono::steady_clock;

constexpr int WORKERS = 4;  // the engine's default pool
constexpr std::string_view LISTED_TAIL = ".listed.intake-bench.example";
constexpr int DIRECT_EVENTS = 2000;

kiv::trackers::BlockVerdict listed_verdict(std::string_view host) {
    return host.ends_with(LISTED_TAIL) ? kiv::trackers::BlockVerdict::block("malware")
                                       : kiv::trackers::BlockVerdict::pass();
}

// The flow's collaborators with nothing behind them but, when wired, the intake; the intake's
// calls and their time on the worker are counted.
class IntakeOnlyParts final : public core::FlowParts {
public:
    explicit IntakeOnlyParts(bool wired) : wired_(wired) {}
    void word_block(flow::FlowEvent&) override {}
    void note_feed(const flow::FlowEvent&) override {}
    void offer_block_page(const std::string&, const std::string&) override {}
    void store_event(const flow::FlowEvent&) override {}
    void count_unstored(const std::string&, long long) override {}
    void count_junk(const flow::FlowEvent&) override {}
    void settle(bool) override {}
    void network_intake(const flow::FlowEvent& event, const std::string& category) override {
        if (!wired_) return;
        const Clock::time_point start = Clock::now();
        kiv::moment::on_network_event(event.event_type, event.domain, category,
                                      to_json(event.details));
        nanos_.fetch_add(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count(),
            std::memory_order_relaxed);
        calls_.fetch_add(1, std::memory_order_relaxed);
    }
    void notify_high_severity(const flow::FlowEvent&) override {}
    void notify_visible_stop(const std::string&, const std::string&,
                             const flow::FlowDetails&) override {}
    void attack_response(const flow::FlowEvent&) override {}
    kiv::moment::PauseAnswer check_pause(const std::string&, const kiv::moment::PauseWork&,
                                         const kiv::moment::PauseJudged&) override {
        return {};
    }

    long long calls() const { return calls_.load(); }
    double mean_us() const {
        const long long n = calls_.load();
        return n > 0 ? static_cast<double>(nanos_.load()) / 1000.0 / static_cast<double>(n) : 0.0;
    }

private:
    bool wired_;
    std::atomic<long long> calls_{0};
    std::atomic<long long> nanos_{0};
};

struct FlowedServer {
    FlowedServer(bool wired, kiv::asio::thread_pool& pool)
        : parts(std::make_shared<IntakeOnlyParts>(wired)),
          flow(std::make_shared<core::EventFlow>(parts, loop.get_executor(), &pool)) {
        kiv::trackers::DNSResolverHooks hooks = upstream_hooks(listed_verdict);
        hooks.on_event = flow->sink();
        server = std::make_unique<DnsServerOnLoop>(std::move(hooks));
    }
    ~FlowedServer() {
        server.reset();
        flow->close();
    }
    std::shared_ptr<IntakeOnlyParts> parts;
    kiv::asio::io_context loop;  // the flow's tunnel drops; never run, nothing is tunnelled
    std::shared_ptr<core::EventFlow> flow;
    std::unique_ptr<DnsServerOnLoop> server;
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const PrivateDataFolder data("kiv-bench-intake-dns-");
    kiv::log::set_levels(kiv::log::Level::warning);
    kiv::moment::use_rush_probe([] { return false; });

    // What one event costs the intake, one after another on this thread: each host new.
    const Clock::time_point direct_start = Clock::now();
    for (int i = 0; i < DIRECT_EVENTS; ++i) {
        kiv::moment::on_network_event("dns_block",
                                      "d" + std::to_string(i) + std::string(LISTED_TAIL), "malware",
                                      kiv::Json::object());
    }
    const double direct_us =
        std::chrono::duration<double, std::micro>(Clock::now() - direct_start).count() /
        DIRECT_EVENTS;

    kiv::asio::thread_pool pool(WORKERS);
    std::vector<std::vector<std::string>> rows;
    struct NameSet {
        const char* label;
        bool repeats;
    };
    for (const NameSet set : {NameSet{"new names", false}, NameSet{"8 names repeated", true}}) {
        FlowedServer unwired(false, pool);
        FlowedServer wired(true, pool);
        if (!unwired.server->ok() || !wired.server->ok()) {
            std::fprintf(stderr, "a DNS server did not start\n");
            return 1;
        }
        const auto names = [repeats = set.repeats](std::string tag) {
            return [tag = std::move(tag), repeats](int thread, long long n) {
                if (repeats) return "r" + std::to_string(n % 8) + std::string(LISTED_TAIL);
                return tag + "t" + std::to_string(thread) + "q" + std::to_string(n) +
                       std::string(LISTED_TAIL);
            };
        };
        measure_answers(unwired.server->port(), 1.0, names(std::string(set.label) + "-warm-off"));
        measure_answers(wired.server->port(), 1.0, names(std::string(set.label) + "-warm-on"));
        const long long before = wired.parts->calls();
        const SideBySide runs = alternate_rounds(rounds, [&](bool with_intake, int round) {
            const std::string tag = std::string(set.label) + "-r" + std::to_string(round) +
                                    (with_intake ? "on" : "off");
            return measure_answers(with_intake ? wired.server->port() : unwired.server->port(),
                                   seconds, names(tag));
        });
        const double without = runs.without.median_qps(), with_intake = runs.with.median_qps();
        rows.push_back(
            {set.label, whole(without), std::to_string(runs.without.lost), whole(with_intake),
             std::to_string(runs.with.lost), std::to_string(wired.parts->calls() - before),
             std::to_string(wired.flow->drops().intake_jobs), three_places(wired.parts->mean_us()),
             three_places(without > 0 ? with_intake / without : 0.0)});
    }
    pool.join();

    std::printf(
        "\n### DNS answers a second for listed names with the intake wired and without\n\n");
    std::printf(
        "Every listed name blocked as malware; median of %d alternating rounds of %.0f s; %d load "
        "threads x %d in flight; one pool of %d workers, the intake drained by one of them, at "
        "most %zu calls a second.\n\n",
        rounds, seconds, LOAD_THREADS, LOAD_WINDOW, WORKERS,
        kiv::core::FlowLimits{}.intake_jobs_per_second);
    print_table({"names", "without: answers/s", "lost", "wired: answers/s", "lost", "intake calls",
                 "intake jobs dropped", "µs an intake call", "wired/without"},
                rows);
    std::printf("\n### One network event through the intake, off the loop\n\n");
    print_table({"events", "µs an event"},
                {{std::to_string(DIRECT_EVENTS) + " malware blocks, each host new",
                  three_places(direct_us)}});
    return 0;
}
