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
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/asio.h"
#include "common/logging.h"
#include "core/engine/dns_trap.h"
#include "core/engine/engine.h"
#include "core/trackers/dns/dns_message.h"
#include "core/trackers/dns/dns_resolver.h"
#include "core/trackers/verdict/tracker_cloak.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int LOAD_THREADS = 2;
constexpr int WINDOW = 32;  // queries in flight a load thread
constexpr int WORKERS = 4;  // the engine's default pool

std::string query_for(std::uint16_t id, const std::string& name) {
    std::string out;
    const auto put16 = [&](unsigned v) {
        out.push_back(static_cast<char>(v >> 8));
        out.push_back(static_cast<char>(v & 0xFF));
    };
    put16(id);
    put16(0x0100);
    put16(1);
    put16(0);
    put16(0);
    put16(0);
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        out.push_back(static_cast<char>(dot - start));
        out.append(name, start, dot - start);
        start = dot + 1;
    }
    out.push_back('\0');
    put16(1);  // A
    put16(1);  // IN
    return out;
}

// One DNS server on a loop thread of its own.
class Server {
public:
    explicit Server(kiv::core::TrapQueue* traps) {
        kiv::trackers::DNSResolverHooks hooks;
        hooks.verdict = [](std::string_view) { return kiv::trackers::BlockVerdict{}; };
        hooks.hidden_tracker = [verdict = hooks.verdict](std::string_view name,
                                                         std::string_view wire) {
            return kiv::trackers::hidden_tracker(name, wire, verdict);
        };
        hooks.shape_hide = [](std::string_view name, std::string_view wire) {
            return kiv::trackers::shape_hide(name, wire);
        };
        hooks.practice_test = [](std::string_view) { return false; };
        hooks.forward = [](std::string query, kiv::trackers::ForwardDone done) {
            const auto question = kiv::trackers::parse_question(query);
            if (!question) return done(std::nullopt);
            done(kiv::trackers::starve_a(query, question->name, question->end,
                                         std::string_view("\xc0\x00\x02\x01", 4)));
        };
        if (traps != nullptr) hooks.on_answer = kiv::core::trap_on_pool(*traps);
        kiv::trackers::DNSResolverOptions options;
        options.listen_port = 0;
        resolver_ = std::make_shared<kiv::trackers::DNSResolver>(loop_, std::move(hooks),
                                                                 std::move(options));
        ok_ = resolver_->start().ok;
        thread_ = std::thread([this] { loop_.run(); });
    }
    ~Server() {
        kiv::asio::post(loop_, [this] {
            resolver_->stop();
            guard_.reset();
        });
        thread_.join();
    }
    bool ok() const { return ok_; }
    int port() const { return resolver_->live_port(); }

private:
    kiv::asio::io_context loop_;
    kiv::asio::executor_work_guard<kiv::asio::io_context::executor_type> guard_ =
        kiv::asio::make_work_guard(loop_);
    std::shared_ptr<kiv::trackers::DNSResolver> resolver_;
    bool ok_ = false;
    std::thread thread_;
};

struct Measure {
    double qps = 0;
    long long lost = 0;
};

// Answers a second over `seconds` from LOAD_THREADS threads, each keeping WINDOW new names in
// flight; a query unanswered for 200 ms counts as lost and a new one takes its place.
Measure measure(int port, double seconds, const std::string& tag) {
    std::atomic<long long> answers{0}, lost{0};
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int t = 0; t < LOAD_THREADS; ++t) {
        threads.emplace_back([&, t] {
            const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (sock < 0 || ::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
                return;
            timeval wait{0, 200000};
            ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            long long sent = 0;
            const auto send_new = [&] {
                const std::string name = tag + "t" + std::to_string(t) + "q" +
                                         std::to_string(sent) + ".trap-bench.example";
                const std::string query =
                    query_for(static_cast<std::uint16_t>(sent & 0xFFFF), name);
                ::send(sock, query.data(), query.size(), 0);
                ++sent;
            };
            for (int i = 0; i < WINDOW; ++i) send_new();
            char buffer[1500];
            long long got = 0;
            while (Clock::now() < until) {
                if (::recv(sock, buffer, sizeof buffer, 0) > 0) {
                    ++got;
                    send_new();
                } else {
                    lost += WINDOW;
                    for (int i = 0; i < WINDOW; ++i) send_new();
                }
            }
            answers += got;
            ::close(sock);
        });
    }
    for (std::thread& thread : threads) thread.join();
    return {static_cast<double>(answers.load()) / seconds, lost.load()};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path folder =
        fs::temp_directory_path() / ("kiv-bench-trap-dns-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("KIV_DATA", folder.c_str(), 1);
    kiv::log::set_levels(kiv::log::Level::warning);

    std::atomic<long long> traps_run{0};
    int exit_code = 0;
    {
        kiv::asio::thread_pool pool(WORKERS);
        kiv::core::TrapQueue traps(pool.get_executor(), kiv::core::TRAP_QUEUE_MAX,
                                   kiv::core::TRAP_DRAINERS,
                                   [&traps_run](const kiv::sense::TrapBlock& block) {
                                       kiv::sense::notice_or_none(block);
                                       traps_run.fetch_add(1, std::memory_order_relaxed);
                                   });
        Server off(nullptr);
        Server on(&traps);
        if (!off.ok() || !on.ok()) {
            std::fprintf(stderr, "a DNS server did not start\n");
            exit_code = 1;
        } else {
            measure(off.port(), 1.0, "warm-off");
            measure(on.port(), 1.0, "warm-on");
            std::vector<double> off_qps, on_qps;
            long long off_lost = 0, on_lost = 0;
            const long long traps_before = traps_run.load();
            const long long dropped_before = traps.dropped();
            double on_seconds = 0;
            for (int round = 0; round < rounds; ++round) {
                const bool on_first = round % 2 == 1;
                for (int leg = 0; leg < 2; ++leg) {
                    const bool trap_on = (leg == 0) == on_first;
                    const std::string tag = "r" + std::to_string(round) + (trap_on ? "on" : "off");
                    const Measure m = measure(trap_on ? on.port() : off.port(), seconds, tag);
                    (trap_on ? on_qps : off_qps).push_back(m.qps);
                    (trap_on ? on_lost : off_lost) += m.lost;
                    if (trap_on) on_seconds += seconds;
                }
            }
            pool.join();  // the traps still queued finish
            const long long decided = traps_run.load() - traps_before;
            const long long dropped = traps.dropped() - dropped_before;
            const double off_median = median(off_qps), on_median = median(on_qps);
            std::printf("\n### DNS answers a second with the trap off and on\n\n");
            std::printf(
                "Every name new (each needs a trap decision); median of %d alternating "
                "rounds of %.0f s; %d load threads x %d in flight; pool of %d workers, %zu of "
                "them for the trap; queue bound %zu.\n\n",
                rounds, seconds, LOAD_THREADS, WINDOW, WORKERS, kiv::core::TRAP_DRAINERS,
                kiv::core::TRAP_QUEUE_MAX);
            std::printf("| trap | answers/s | lost | trap decisions | decisions/s | dropped |\n");
            std::printf("| --- | ---: | ---: | ---: | ---: | ---: |\n");
            std::printf("| off | %.0f | %lld | - | - | - |\n", off_median, off_lost);
            std::printf("| on | %.0f | %lld | %lld | %.0f | %lld |\n", on_median, on_lost, decided,
                        on_seconds > 0 ? decided / on_seconds : 0.0, dropped);
            std::printf("\nanswers/s on/off: %.3f\n",
                        off_median > 0 ? on_median / off_median : 0.0);
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return exit_code;
}
