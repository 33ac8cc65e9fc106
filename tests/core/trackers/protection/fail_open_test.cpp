// The fail-open guards against real processes: an "engine" is a forked copy of this test that
// is killed with SIGKILL, the watch and the sentinel run their real loops on a thread of this
// test with recording protection calls, and the sentinel probes real loopback sockets.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/asio.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/protection/pid_files.h"
#include "core/trackers/protection/proxy_watch.h"
#include "core/trackers/protection/safe_browse.h"
#include "core/trackers/protection/sentinel_probe.h"
#include "platform/port_probe.h"
#include "platform/process_identity.h"
#include "support/forked_child.h"

#include <boost/asio/ip/udp.hpp>

namespace kiv::trackers {
namespace {

using test::ForkedChild;
using Steady = std::chrono::steady_clock;

// Kiv's settings as the fakes see them, and every restore asked for.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    bool on = true;
    std::vector<DisableOptions> disables;
    std::vector<int> waited_on;
    Steady::time_point last_disable;

    ProtectionCalls calls() {
        ProtectionCalls c;
        c.configure_defaults = [] {};
        c.disable = [this](DisableOptions how) {
            std::lock_guard lock(mutex);
            disables.push_back(how);
            last_disable = Steady::now();
            on = false;
            changed.notify_all();
            return true;
        };
        c.ensure_browsing_safe = [] {};
        c.clear_stale_if_orphaned = [] { return false; };
        c.is_hold_proxy_active = [this] {
            std::lock_guard lock(mutex);
            return on;
        };
        c.proxy_port_open = [](int port) { return tcp_accepts(port); };
        c.clear_stale_dns_shield = [](bool) { return false; };
        return c;
    }
    void note_wait(int pid) {
        std::lock_guard lock(mutex);
        waited_on.push_back(pid);
        changed.notify_all();
    }
    // Blocks until the watch has waited on `pid` (the test's bound ends a hang).
    void until_waited_on(int pid) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
            for (int p : waited_on)
                if (p == pid) return true;
            return false;
        });
    }
    std::size_t disable_count() {
        std::lock_guard lock(mutex);
        return disables.size();
    }
};

platform::ProcessRecord record_of(int pid) {
    auto record = platform::describe_process(pid);
    EXPECT_TRUE(record.has_value()) << pid;
    return record.value_or(platform::ProcessRecord{});
}

int pid_of(ForkedChild& child) {
    int pid = 0;
    EXPECT_TRUE(child.receive(&pid, sizeof pid));
    return pid;
}

ForkedChild reporting_engine() {
    return ForkedChild([](ForkedChild::Pipe& pipe) -> int {
        const int self = platform::this_process().pid;
        pipe.send(&self, sizeof self);
        pipe.hold_until_killed();
    });
}

// A port where nothing listens: the proxy probe fails, as after the engine died.
int closed_port() { return platform::system_port(platform::PortProtocol::tcp); }

WatchOptions watch_options(Recorder& recorder) {
    WatchOptions options;
    options.calls = recorder.calls();
    options.waiting_on = [&recorder](int pid) { recorder.note_wait(pid); };
    options.pause = [](std::chrono::milliseconds) {};
    return options;
}

TEST(ProxyWatch, RestoresOnceAfterTheEngineIsKilledInEveryTrial) {
    ASSERT_TRUE(write_bind_state(0, closed_port()).ok());
    constexpr int TRIALS = 20;
    std::vector<double> seconds;
    for (int trial = 0; trial < TRIALS; ++trial) {
        SCOPED_TRACE(trial);
        ForkedChild engine = reporting_engine();
        const int pid = pid_of(engine);
        ASSERT_TRUE(write_pid_file(engine_pid_file(), record_of(pid)).ok());
        Recorder recorder;
        std::thread watch([&] { EXPECT_EQ(run_watch(watch_options(recorder)), 0); });
        recorder.until_waited_on(pid);
        const auto killed = Steady::now();
        engine.kill();
        (void)engine.wait();
        // The watch ends once it restored and nothing of Kiv's is left on.
        watch.join();
        ASSERT_EQ(recorder.disable_count(), 1u);
        EXPECT_TRUE(recorder.disables[0].from_watch);
        EXPECT_TRUE(recorder.disables[0].urgent);
        seconds.push_back(std::chrono::duration<double>(recorder.last_disable - killed).count());
    }
    double worst = 0;
    for (double s : seconds) worst = std::max(worst, s);
    std::printf("watch restore after SIGKILL: worst %.3f s over %d trials\n", worst, TRIALS);
    RecordProperty("worst_restore_ms", static_cast<int>(worst * 1000));
}

TEST(ProxyWatch, ANewEngineInThePidFileStopsTheRestore) {
    ASSERT_TRUE(write_bind_state(0, closed_port()).ok());
    ForkedChild first = reporting_engine();
    ForkedChild second = reporting_engine();
    const int first_pid = pid_of(first);
    const int second_pid = pid_of(second);
    ASSERT_TRUE(write_pid_file(engine_pid_file(), record_of(first_pid)).ok());
    Recorder recorder;
    std::thread watch([&] { EXPECT_EQ(run_watch(watch_options(recorder)), 0); });
    recorder.until_waited_on(first_pid);
    ASSERT_TRUE(write_pid_file(engine_pid_file(), record_of(second_pid)).ok());
    first.kill();
    (void)first.wait();
    recorder.until_waited_on(second_pid);
    EXPECT_EQ(recorder.disable_count(), 0u);
    second.kill();
    (void)second.wait();
    watch.join();
    EXPECT_EQ(recorder.disable_count(), 1u);
}

TEST(ProxyWatch, APidFileNamingAStrangerNamesNobodyAndIsNeverSignalled) {
    ForkedChild stranger = reporting_engine();
    const platform::ProcessRecord real = record_of(pid_of(stranger));
    // The same id with another start time: the id was reused after the recorded process ended.
    platform::ProcessRecord reused = real;
    reused.start_time += 1;
    ASSERT_TRUE(write_pid_file(watch_pid_file(), reused).ok());
    EXPECT_FALSE(live_kiv_process(watch_pid_file()).has_value());
    EXPECT_FALSE(platform::terminate_process(reused).ok());
    EXPECT_TRUE(platform::same_process(real));
    // A process of another program under the recorded id and start time.
    platform::ProcessRecord other = real;
    other.executable = "/usr/bin/true";
    EXPECT_FALSE(platform::terminate_process(other).ok());
    EXPECT_TRUE(platform::same_process(real));

    ASSERT_TRUE(write_pid_file(watch_pid_file(), real).ok());
    EXPECT_EQ(live_kiv_process(watch_pid_file())->pid, real.pid);
    EXPECT_TRUE(platform::terminate_process(real).ok());
    EXPECT_EQ(stranger.wait(), test::killed_status());
}

// Answers the sentinel's probe `answers` times on a loopback UDP port, then closes it.
class ProbeAnswerer {
public:
    explicit ProbeAnswerer(int answers)
        : socket_(io_, asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)),
          port_(socket_.local_endpoint().port()),
          thread_([this, answers] {
              for (int i = 0; i < answers; ++i) {
                  char query[512];
                  asio::ip::udp::endpoint from;
                  const std::size_t n = socket_.receive_from(asio::buffer(query), from);
                  socket_.send_to(asio::buffer(query, n), from);
              }
              socket_.close();
          }) {}
    ~ProbeAnswerer() { thread_.join(); }
    // Read before the thread starts: the thread closes the socket while the test still asks.
    int port() const { return port_; }

private:
    asio::io_context io_;
    asio::ip::udp::socket socket_;
    int port_;
    std::thread thread_;
};

// Lets the sentinel run one round at a time.
struct RoundGate {
    std::mutex mutex;
    std::condition_variable changed;
    int allowed = 0;
    int started = 0;
    void pause() {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return allowed >= started; });
    }
    // Lets `n` rounds run and waits until they have.
    void run(int n) {
        std::unique_lock lock(mutex);
        allowed += n;
        changed.notify_all();
        changed.wait(lock, [&] { return started > allowed; });
    }
};

TEST(Sentinel, RestoresAfterTwoSilentProbesAndNeverWhileAnswered) {
    constexpr int ANSWERED = 5;
    auto answerer = std::make_unique<ProbeAnswerer>(ANSWERED);
    ASSERT_TRUE(write_bind_state(answerer->port(), closed_port()).ok());
    ASSERT_TRUE(write_pid_file(engine_pid_file(), platform::this_process()).ok());
    Recorder recorder;
    RoundGate gate;
    SentinelOptions options;
    options.calls = recorder.calls();
    options.pause = [&gate](std::chrono::milliseconds) { gate.pause(); };
    std::atomic<int> status{-1};
    std::thread sentinel([&] { status = run_sentinel(options); });

    gate.run(ANSWERED);
    EXPECT_EQ(recorder.disable_count(), 0u);
    answerer.reset();  // the listener is really closed
    gate.run(1);
    EXPECT_EQ(recorder.disable_count(), 0u);
    gate.run(1);
    ASSERT_EQ(recorder.disable_count(), 1u);
    EXPECT_TRUE(recorder.disables[0].from_watch);
    EXPECT_TRUE(recorder.disables[0].urgent);

    // A second sentinel finds the lock taken and ends at once.
    SentinelOptions second;
    second.calls = recorder.calls();
    EXPECT_EQ(run_sentinel(second), 0);

    // The engine has stopped for good and the settings are off: the sentinel ends.
    std::filesystem::remove(engine_pid_file());
    {
        std::lock_guard lock(gate.mutex);
        gate.allowed += 1;
    }
    gate.changed.notify_all();
    sentinel.join();
    EXPECT_EQ(status, 0);
}

TEST(SentinelProbe, TheQueryIsTheThirtyThreeByteQuestionForTheSentinelName) {
    const std::string query = sentinel_query();
    ASSERT_EQ(query.size(), 33u);
    EXPECT_EQ(query.substr(0, 12),
              std::string("\xBE\xEF\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12));
    EXPECT_EQ(query.substr(12), std::string("\x03kiv\x05local\x05probe\x00\x00\x01\x00\x01", 21));
}

}  // namespace
}  // namespace kiv::trackers
