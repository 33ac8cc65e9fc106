// Every accept loop of the guard when the process runs out of file descriptors: it pauses
// between tries instead of spinning, goes on serving the connections it has, logs once per run
// of failures, and serves again once descriptors are free. Each server runs in a forked child,
// whose descriptor limit the test lowers.
#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/accept_backoff.h"
#include "core/trackers/block_page/block_sinkhole.h"
#include "core/trackers/proxy/proxy_server.h"
#include "support/descriptors_taken.h"
#include "support/forked_child.h"
#include "support/log_capture.h"
#include "support/loopback_client.h"

namespace kiv::trackers {
namespace {

using tcp = asio::ip::tcp;

// The accept backoff's pauses, recorded on the loop. Each passes at once, as if its time had
// gone, except the one hold() names, which lasts until release(). Loop thread only.
class BackoffWaits final : public Waits {
public:
    awaitable<bool> wait(LoopEvent& event, double seconds, std::string_view what) override {
        if (what != ACCEPT_BACKOFF_NAME) co_return co_await event.wait_for(60.0);
        seconds_.push_back(seconds);
        auto executor = co_await asio::this_coro::executor;
        if (until_hold_ > 0 && --until_hold_ == 0) {
            held_.set_value();
            LoopEvent& go = *go_;
            co_await go.wait();
        } else {
            co_await asio::post(executor, asio::use_awaitable);
        }
        co_return false;
    }

    // Holds the `nth` pause from now; the future is ready once it has begun.
    std::future<void> hold(int nth, asio::any_io_executor loop) {
        until_hold_ = nth;
        held_ = {};
        go_ = std::make_unique<LoopEvent>(std::move(loop));
        return held_.get_future();
    }
    void release() { go_->set(); }
    std::string seconds() const {
        std::ostringstream out;
        for (const double s : seconds_) out << s << ' ';
        return out.str();
    }

private:
    std::vector<double> seconds_;
    int until_hold_ = 0;
    std::promise<void> held_;
    std::unique_ptr<LoopEvent> go_;
};

struct Server {
    const char* name;
    // Starts the server on `loop`; gives what keeps it alive and its port.
    std::function<std::pair<std::shared_ptr<void>, int>(asio::io_context&, std::shared_ptr<Waits>)>
        start;
    std::string request;
};

std::vector<Server> servers() {
    return {
        {"proxy",
         [](asio::io_context& loop, std::shared_ptr<Waits> waits) {
             ProxySetup setup;
             setup.listen_addrs = {"127.0.0.1"};
             setup.waits = std::move(waits);
             auto proxy = std::make_shared<ProxyServer>(loop, std::move(setup));
             const bool started = proxy->start().ok;
             return std::pair<std::shared_ptr<void>, int>(proxy, started ? proxy->port() : 0);
         },
         "GET /proxy.pac HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"block page",
         [](asio::io_context& loop, std::shared_ptr<Waits> waits) {
             auto sinkhole = std::make_shared<BlockSinkhole>(loop, 0, 8000, std::move(waits));
             const bool started = !sinkhole->start();
             return std::pair<std::shared_ptr<void>, int>(sinkhole, started ? sinkhole->port() : 0);
         },
         "GET / HTTP/1.1\r\nHost: ads.example\r\n\r\n"},
    };
}

template <class F>
auto on_loop(asio::io_context& loop, F f) {
    std::promise<decltype(f())> done;
    auto result = done.get_future();
    asio::post(loop, [&] { done.set_value(f()); });
    return result.get();
}

std::string status_line(const std::string& reply) { return reply.substr(0, reply.find('\r')); }

// In the child: one connection served before, then two runs of accept failures (the first held
// at its fifth pause, the second at its first), and a report of what each step saw.
std::string serve_through_two_runs(const Server& server) {
    const test::LogCapture log;
    asio::io_context loop;
    auto waits = std::make_shared<BackoffWaits>();
    const auto [kept, port] = server.start(loop, waits);
    if (port == 0) return "not started";
    std::thread thread([&loop] {
        auto work = asio::make_work_guard(loop);
        loop.run();
    });
    std::ostringstream report;
    {
        asio::io_context client;
        // Accepted before the one served after it, so accepted before descriptors run out.
        tcp::socket open = test::connect_loopback(client, port);
        report << "before: " << status_line(test::exchange(port, server.request)) << "\n";
        for (const int hold_at : {5, 1}) {
            std::future<void> held =
                on_loop(loop, [&] { return waits->hold(hold_at, loop.get_executor()); });
            test::DescriptorsTaken taken;
            if (!taken.ok()) {
                report << "descriptors not taken\n";
                break;
            }
            taken.give_back(1);
            tcp::socket queued = test::connect_loopback(client, port);
            if (held.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                report << "no pause\n";
                break;
            }
            if (open.is_open()) {
                asio::write(open, asio::buffer(server.request));
                report << "open: " << status_line(test::read_all(open)) << "\n";
                open.close();
            }
            taken.give_back_all();
            on_loop(loop, [&] {
                waits->release();
                return true;
            });
            asio::write(queued, asio::buffer(server.request));
            report << "after: " << status_line(test::read_all(queued)) << "\n";
        }
    }
    report << "pauses: " << on_loop(loop, [&] { return waits->seconds(); }) << "\n";
    std::size_t warnings = 0;
    const std::string text = log.text();
    for (auto at = text.find("cannot accept connections"); at != std::string::npos;
         at = text.find("cannot accept connections", at + 1))
        ++warnings;
    report << "warnings: " << warnings << "\n";
    loop.stop();
    thread.join();
    return report.str();
}

TEST(AcceptLoops, OutOfDescriptorsTheyPauseKeepServingAndServeAgain) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checker tests memory through a pipe, so with every descriptor
    // taken it reports each virtual call as invalid; the plain and thread builds run this.
    GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
    for (const Server& server : servers()) {
        SCOPED_TRACE(server.name);
        test::ForkedChild child([&](test::ForkedChild::Pipe& pipe) {
            return pipe.send(serve_through_two_runs(server)) ? 0 : 1;
        });
        const std::string report = child.receive_all();
        EXPECT_EQ(child.wait(), 0);
        EXPECT_EQ(report,
                  "before: HTTP/1.1 200 OK\n"
                  "open: HTTP/1.1 200 OK\n"
                  "after: HTTP/1.1 200 OK\n"
                  "after: HTTP/1.1 200 OK\n"
                  "pauses: 0.1 0.2 0.4 0.8 1 0.1 \n"
                  "warnings: 2\n");
    }
}

}  // namespace
}  // namespace kiv::trackers
