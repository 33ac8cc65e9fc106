// Blocked-name DNS answers a second from the real loopback DNS server with the engine's pause
// hold, while 1,000 new money-shaped names a second arrive and without them, side by side in one
// run, and how long the held answers of those names took against the hold's deadline. Run by
// hand:
//   kiv_pause_hold_load [SECONDS] [ROUNDS] [PREFIX]
// One server on an engine loop of its own blocks every name under LISTED_TAIL and asks the
// event flow's pause question (the engine's PoolDrain with its bound on evaluations a second,
// the hold with its deadline) for the rest; the evaluation is the program's, with the Check and
// the opening of a pause left out. Load threads keep listed names in flight; in the rounds "with",
// one more thread sends a new "moneygram-…" name every millisecond (PREFIX instead of "moneygram-"
// for names of another shape), each of which the pool judges while its answer is held. Rounds
// alternate (the median shown). All state lives in a private data folder.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "common/asio.h"
#include "common/logging.h"
#include "core/engine/event_flow.h"
#include "core/engine/idle_flow_parts.h"
#include "core/moment/pause/pause_question.h"
#include "core/moment/score/rush_probe.h"
#include "dns_load.h"

namespace {

using namespace kiv::bench;
namespace core = kiv::core;
namespace flow = kiv::flow;
namespace moment = kiv::moment;
namespace trackers = kiv::trackers;
using Clock = std::chrono::steady_clock;
using kiv::asio::ip::udp;

constexpr int WORKERS = 4;  // the engine's default pool
constexpr std::string_view LISTED_TAIL = ".listed.hold-bench.example";
constexpr auto MONEY_GAP = std::chrono::microseconds(1000);  // 1,000 new names a second

trackers::BlockVerdict listed_verdict(std::string_view host) {
    return host.ends_with(LISTED_TAIL) ? trackers::BlockVerdict::block("ad")
                                       : trackers::BlockVerdict::pass();
}

// The flow's collaborators with nothing behind them but the pause question.
class QuestionOnlyParts final : public core::IdleFlowParts {
public:
    explicit QuestionOnlyParts(moment::PauseQuestionSources sources)
        : sources_(std::move(sources)) {}
    moment::PauseAnswer check_pause(const std::string& host, const moment::PauseWork& later,
                                    const moment::PauseJudged& judged) override {
        return moment::check_pause_hostname(host, later, judged, sources_);
    }

private:
    moment::PauseQuestionSources sources_;
};

// The DNS server and the flow on one engine loop, as the engine wires them.
class HeldServer {
public:
    HeldServer(kiv::asio::thread_pool& pool, moment::PauseQuestionSources sources)
        : flow_(std::make_shared<core::EventFlow>(
              std::make_shared<QuestionOnlyParts>(std::move(sources)), loop_.get_executor(),
              &pool)) {
        trackers::DNSResolverHooks hooks = upstream_hooks(listed_verdict);
        hooks.pause_check = [flow = flow_](const std::string& host,
                                           const std::function<trackers::PauseDone()>& wait) {
            return flow->pause_check(host, wait);
        };
        trackers::DNSResolverOptions options;
        options.listen_port = 0;
        resolver_ = std::make_unique<trackers::DNSResolver>(loop_, std::move(hooks), options);
        ok_ = resolver_->start().ok;
        thread_ = std::thread([this] { loop_.run(); });
    }
    ~HeldServer() {
        kiv::asio::post(loop_, [this] {
            resolver_->stop();
            loop_.stop();
        });
        guard_.reset();
        thread_.join();
        flow_->close();
    }
    bool ok() const { return ok_; }
    int port() const { return resolver_->live_port(); }
    const core::EventFlow& flow() const { return *flow_; }

private:
    kiv::asio::io_context loop_;
    kiv::asio::executor_work_guard<kiv::asio::io_context::executor_type> guard_ =
        kiv::asio::make_work_guard(loop_);
    std::shared_ptr<core::EventFlow> flow_;
    std::unique_ptr<trackers::DNSResolver> resolver_;
    bool ok_ = false;
    std::thread thread_;
};

// Sends a new money-shaped name every MONEY_GAP on one socket until stopped, and times each
// answer from its send.
class MoneyFlood {
public:
    MoneyFlood(int port, std::string prefix, std::string tag)
        : socket_(io_, udp::v4()), prefix_(std::move(prefix)), tag_(std::move(tag)) {
        socket_.connect(udp::endpoint(kiv::asio::ip::make_address("127.0.0.1"),
                                      static_cast<unsigned short>(port)));
        sent_at_.resize(65536);
        receiver_ = std::thread([this] { receive(); });
        sender_ = std::thread([this] { send(); });
    }
    // Stops sending, waits for the answers still due, and gives the answer times in ms.
    std::vector<double> finish() {
        stop_.store(true);
        sender_.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        boost::system::error_code ignored;
        socket_.shutdown(udp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        receiver_.join();
        std::lock_guard lock(mutex_);
        return times_;
    }
    long long sent() const { return sent_; }

private:
    void send() {
        Clock::time_point next = Clock::now();
        for (long long n = 0; !stop_.load(); ++n) {
            const auto id = static_cast<std::uint16_t>(n % 65536);
            const std::string name = prefix_ + tag_ + "-" + std::to_string(n) + ".example";
            {
                std::lock_guard lock(mutex_);
                sent_at_[id] = Clock::now();
            }
            boost::system::error_code ec;
            socket_.send(kiv::asio::buffer(a_query(id, name)), 0, ec);
            ++sent_;
            next += MONEY_GAP;
            std::this_thread::sleep_until(next);
        }
    }
    void receive() {
        std::array<char, 1500> bytes{};
        for (;;) {
            boost::system::error_code ec;
            const std::size_t size = socket_.receive(kiv::asio::buffer(bytes), 0, ec);
            if (ec) return;
            if (size < 2) continue;
            const auto id = static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[0]) << 8) |
                                                       static_cast<unsigned char>(bytes[1]));
            std::lock_guard lock(mutex_);
            times_.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - sent_at_[id]).count());
        }
    }

    kiv::asio::io_context io_;
    udp::socket socket_;
    std::string prefix_;
    std::string tag_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> sent_{0};
    std::mutex mutex_;
    std::vector<Clock::time_point> sent_at_;  // by query ID, under mutex_
    std::vector<double> times_;               // under mutex_
    std::thread sender_;
    std::thread receiver_;
};

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(share * values.size()));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string prefix = argc > 3 ? argv[3] : "moneygram-";
    const PrivateDataFolder data("kiv-bench-pause-hold-");
    kiv::log::set_levels(kiv::log::Level::warning);
    moment::use_rush_probe([] { return false; });

    moment::PauseQuestionSources sources = moment::default_pause_question_sources();
    std::atomic<long long> asked_to_open{0};
    sources.open_pause = [&asked_to_open](const moment::MomentSnapshot&, std::string_view) {
        asked_to_open.fetch_add(1, std::memory_order_relaxed);
        return std::optional<moment::MoneyPause>{};
    };
    kiv::asio::thread_pool pool(WORKERS);
    std::vector<std::vector<std::string>> rows;
    std::vector<double> held_ms;
    long long money_sent = 0;
    {
        HeldServer server(pool, sources);
        if (!server.ok()) {
            std::fprintf(stderr, "the DNS server did not start\n");
            return 1;
        }
        const auto listed = [](std::string tag) {
            return [tag = std::move(tag)](int thread, long long n) {
                return tag + "t" + std::to_string(thread) + "q" + std::to_string(n) +
                       std::string(LISTED_TAIL);
            };
        };
        measure_answers(server.port(), 1.0, listed("warm"));
        const SideBySide runs = alternate_rounds(rounds, [&](bool with_money, int round) {
            const std::string tag = "r" + std::to_string(round) + (with_money ? "on" : "off");
            if (!with_money) return measure_answers(server.port(), seconds, listed(tag));
            MoneyFlood flood(server.port(), prefix, tag);
            const LoadMeasure measure = measure_answers(server.port(), seconds, listed(tag));
            const std::vector<double> times = flood.finish();
            held_ms.insert(held_ms.end(), times.begin(), times.end());
            money_sent += flood.sent();
            return measure;
        });
        const double without = runs.without.median_qps(), with_money = runs.with.median_qps();
        const double ratio = without > 0 ? with_money / without : 0.0;
        rows.push_back({"blocked names", whole(without), std::to_string(runs.without.lost),
                        whole(with_money), std::to_string(runs.with.lost), three_places(ratio),
                        ratio >= 0.9 ? "yes" : "no"});
        const core::FlowDrops drops = server.flow().drops();
        const core::FlowLimits limits;
        std::printf(
            "\n### Blocked-name DNS answers a second with 1,000 new money-shaped names a second "
            "arriving, and without\n\n");
        std::printf(
            "Median of %d alternating rounds of %.0f s; %d load threads x %d in flight; pool of "
            "%d workers, two of them judging at most %zu names a second; hold deadline %.0f ms; "
            "evaluations dropped past the bounds (answered at once): %lld.\n\n",
            rounds, seconds, LOAD_THREADS, LOAD_WINDOW, WORKERS, limits.pause_jobs_per_second,
            limits.pause_hold_seconds * 1000.0, drops.pause_jobs);
        print_table({"names", "without: answers/s", "lost", "with money names: answers/s", "lost",
                     "with/without", "within 10 %"},
                    rows);
    }
    pool.join();

    const double deadline_ms = core::FlowLimits{}.pause_hold_seconds * 1000.0;
    const double p99 = percentile(held_ms, 0.99);
    std::printf("\n### The money-shaped names' answers, held for their verdict\n\n");
    std::printf("Names \"%s…\": %lld sent, %zu answered; pauses asked for: %lld.\n\n",
                prefix.c_str(), money_sent, held_ms.size(), asked_to_open.load());
    print_table({"ms from the query to its answer", "median", "p99", "max", "deadline",
                 "p99 under the deadline"},
                {{"held money-shaped names", three_places(percentile(held_ms, 0.5)),
                  three_places(p99), three_places(percentile(held_ms, 1.0)),
                  three_places(deadline_ms), p99 < deadline_ms ? "yes" : "no"}});
    moment::use_rush_probe(nullptr);
    return 0;
}
