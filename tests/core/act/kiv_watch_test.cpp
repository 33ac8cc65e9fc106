/*
 * Drives guard(), the loop that checks the DNS and proxy services and restarts one that is down,
 * with faked waits so that minutes of back-off pass at once. A test builds its WatchedService
 * callbacks, hands them to run_guard() with a stop event, and acts from the on_wait hook, which is
 * where it reads the counters, breaks a service or sets the stop. Counts tells a pass that made
 * browsing safe from one that pointed it at Kiv again. The hook has to set the stop event at some
 * point, or run_guard() fails the test.
 */
#include "core/act/kiv_watch.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/trackers/protection/kiv_health.h"
#include "support/fake_clock.h"
#include "support/fake_waits.h"

namespace kiv::act {
namespace {

using asio::ip::tcp;
using asio::ip::udp;

// A UDP listener on a fixed loopback port that can be closed and bound again, as the DNS
// server is.
class UdpListener {
public:
    // Binding to port 0 lets the system choose a free port. The number is kept so that a restart
    // comes back on the same one, where receives() sends its datagram.
    explicit UdpListener(asio::io_context& loop) : socket_(loop) {
        bind_on(0);
        port_ = socket_.local_endpoint().port();
    }
    // Closes the socket on any error, so an open socket is also a bound one and `listening` can
    // rely on is_open(). Asio refuses to open a socket that is already open, so the old one must
    // be closed before a restart.
    bool bind_on(unsigned short port) {
        boost::system::error_code ec;
        socket_.open(udp::v4(), ec);
        if (!ec) socket_.bind(udp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
        if (ec) socket_.close();
        return !ec;
    }
    // The callbacks hold `this`, so the listener must outlive the guard that uses them.
    WatchedService service() {
        return {.listening = [this] { return socket_.is_open(); },
                .stop = [this] { socket_.close(); },
                .restart = [this] { return bind_on(port_); }};
    }
    void close() { socket_.close(); }
    // True when a datagram sent to the port arrives on this socket.
    bool receives() {
        asio::io_context io;
        udp::socket client(io, udp::v4());
        // Sent before the blocking receive below: the datagram waits in the listener's buffer, so
        // one thread can do both.
        client.send_to(asio::buffer(std::string("ping")),
                       udp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
        std::array<char, 16> buffer{};
        udp::endpoint from;
        socket_.non_blocking(false);
        return socket_.receive_from(asio::buffer(buffer), from) == 4;
    }
    unsigned short port() const { return port_; }

private:
    udp::socket socket_;
    unsigned short port_ = 0;
};

struct Counts {
    std::atomic<int> made_safe{0};
    std::atomic<int> kept{0};
    BrowsingCalls calls() {
        // Both callbacks hold `this`, so the counters must stay alive until run_guard() returns.
        return {.make_safe = [this] { ++made_safe; }, .keep_pointed = [this] { ++kept; }};
    }
};

// Runs the guard on `loop` until it returns.
void run_guard(asio::io_context& loop, WatchedService dns, WatchedService proxy, LoopEvent& stop,
               WatchSettings settings) {
    bool done = false;
    asio::co_spawn(
        loop,
        [&]() -> awaitable<void> {
            co_await guard(std::move(dns), std::move(proxy), stop, std::move(settings));
            done = true;
        },
        asio::detached);
    // The limit of 20 seconds is real time, not the fake clock's. Zero means that no handler ran
    // in that time or the loop has no work left, and the check below then reports the hang.
    while (!done && loop.run_one_for(std::chrono::seconds(20)) > 0) {
    }
    ASSERT_TRUE(done) << "the guard never returned";
}

TEST(KivWatch, RestartsAClosedDnsSocketWithinOneTickAndKeepsBrowsingSafe) {
    asio::io_context loop;
    asio::thread_pool pool(1);
    UdpListener dns(loop);
    tcp::acceptor proxy(loop, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const int proxy_port = proxy.local_endpoint().port();
    LoopEvent stop(loop.get_executor());
    Counts counts;
    test::FakeWaits waits;
    waits.run_out = {"watch tick", "watch back-off"};
    int ticks = 0;
    bool dns_back = false;
    int made_safe_then = -1;
    int kept_then = -1;
    waits.on_wait = [&](const std::string& what, double) {
        if (what != "watch tick") return;
        ++ticks;
        // The first wait comes before the first check, so at the second one exactly one check has
        // run: it found the socket closed, made browsing safe and restarted it. Pointing the
        // settings back is left to the next check, hence kept is still 0 here.
        if (ticks == 2) {
            // One tick after the socket was closed.
            made_safe_then = counts.made_safe;
            kept_then = counts.kept;
            dns_back = dns.receives();
        }
        if (ticks == 3) stop.set();
    };

    dns.close();
    WatchedService proxy_service{
        .listening = [&] { return trackers::tcp_listening("127.0.0.1", proxy_port); }};
    run_guard(loop, dns.service(), proxy_service, stop,
              {.waits = &waits, .pool = &pool, .browsing = counts.calls()});

    EXPECT_EQ(made_safe_then, 1);
    EXPECT_EQ(kept_then, 0);
    EXPECT_TRUE(dns_back) << "nothing listens on " << dns.port();
    // The tick after, both listen: the settings are pointed at Kiv again, not made safe again.
    EXPECT_EQ(counts.made_safe, 1);
    EXPECT_EQ(counts.kept, 1);
    EXPECT_EQ(waits.count("watch back-off"), 0);
}

TEST(KivWatch, BacksOffFromTwoSecondsDoublingToAMinute) {
    test::FakeClock clock;
    asio::io_context loop;
    asio::thread_pool pool(1);
    LoopEvent stop(loop.get_executor());
    Counts counts;
    test::FakeWaits waits;
    waits.run_out = {"watch tick", "watch back-off"};
    waits.advance = [&](double seconds) { clock.advance(seconds); };

    // Restarts fail eight times, work once, then the server dies again and fails once more.
    std::vector<double> attempts;
    std::vector<int> made_safe_before;
    bool up = false;
    WatchedService dns{.listening = [&] { return up; },
                       .restart =
                           [&] {
                               attempts.push_back(clock.now());
                               made_safe_before.push_back(counts.made_safe);
                               // Only the ninth attempt succeeds. The tenth makes this false
                               // again, which gives the one failure after the reset.
                               up = attempts.size() == 9;
                               return up;
                           }};
    waits.on_wait = [&](const std::string& what, double) {
        if (what != "watch tick") return;
        // Waits until a healthy check has counted once before breaking the server, so the recovery
        // is seen by the guard first. That is why the last gap is two ticks of 5 seconds.
        if (up && counts.kept == 1) up = false;
        if (attempts.size() == 10) stop.set();
    };
    const double start = clock.now();
    run_guard(loop, dns, {}, stop, {.waits = &waits, .pool = &pool, .browsing = counts.calls()});

    std::vector<double> backoffs;
    for (const test::FakeWaits::Wait& w : waits.waits())
        if (w.what == "watch back-off") backoffs.push_back(w.seconds);
    // Eight failures, then a success resets the back-off for the next failure.
    EXPECT_EQ(backoffs, (std::vector<double>{2, 4, 8, 16, 32, 60, 60, 60, 2}));
    // Each check is a tick after the last wait; browsing is made safe before every attempt.
    const std::vector<double> gaps = {5, 7, 9, 13, 21, 37, 65, 65, 65, 5 + 5};
    // A gap is the back-off plus the 5 second tick: the first attempt has no back-off before it
    // (5), the second follows one of 2 (7), the seventh one of 60 (65).
    ASSERT_EQ(attempts.size(), gaps.size());
    double at = start;
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        SCOPED_TRACE("attempt " + std::to_string(i + 1));
        at += gaps[i];
        EXPECT_DOUBLE_EQ(attempts[i], at);
        EXPECT_EQ(made_safe_before[i], static_cast<int>(i) + 1);
    }
    EXPECT_EQ(counts.kept, 1);
}

// Exceptions from the callbacks must not end the guard: a throwing check counts as down, a
// throwing stop does not prevent the restart, and a throwing restart is tried again like one that
// returned false.
TEST(KivWatch, AFailingCheckIsDownAndAFailingRestartIsRetried) {
    asio::io_context loop;
    asio::thread_pool pool(1);
    LoopEvent stop(loop.get_executor());
    Counts counts;
    test::FakeWaits waits;
    waits.run_out = {"watch tick", "watch back-off"};
    int stops = 0;
    int restarts = 0;
    const auto breaks = []() -> bool { throw std::runtime_error("check broke"); };
    WatchedService proxy{.listening = breaks,
                         .stop =
                             [&] {
                                 ++stops;
                                 throw std::runtime_error("already closed");
                             },
                         .restart = [&]() -> bool {
                             ++restarts;
                             throw std::runtime_error("port taken");
                         }};
    waits.on_wait = [&](const std::string&, double) {
        if (restarts == 2) stop.set();
    };
    run_guard(loop, {}, proxy, stop, {.waits = &waits, .pool = &pool, .browsing = counts.calls()});
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(counts.made_safe, 2);
    EXPECT_EQ(counts.kept, 0);

    // The health snapshot reads the same check the same way.
    trackers::bind_health({}, breaks);
    EXPECT_FALSE(trackers::snapshot().proxy_listening);
    // The bound checks outlive this test unless cleared, and would then answer for later
    // snapshots.
    trackers::bind_health({}, {});
}

TEST(KivWatch, StopFromAnotherThreadEndsThePassAndAFreshOneStarts) {
    asio::io_context loop;
    LoopEvent stop(loop.get_executor());
    Counts counts;
    test::FakeWaits waits;
    // This tick never runs out by itself, so only a stop can end it.
    waits.hold = {"watch tick"};
    std::thread stopper;
    int ticks = 0;
    waits.on_wait = [&](const std::string&, double) {
        // The first stop_watch() ends just the pass, because the guard's own event is not set; the
        // guard then begins a second pass, which is the second tick.
        if (++ticks == 1) {
            stopper = std::thread([] { stop_watch(); });
        } else {
            // The engine's own stop: its event first, then the watchdog's.
            stop.set();
            stop_watch();
        }
    };
    run_guard(loop, {}, {}, stop, {.waits = &waits, .browsing = counts.calls()});
    // A std::thread destroyed while joinable terminates the program, so the join comes before the
    // checks.
    stopper.join();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(counts.made_safe + counts.kept, 0);
    stop_watch();  // nothing runs now: harmless
}

}  // namespace
}  // namespace kiv::act
