#include "dashboard/gated_server.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/persist/loopback.h"
#include "support/api_client.h"
#include "support/fake_clock.h"
#include "support/httplib_warm_up.h"
#include "support/loopback_client.h"
#include "support/running_api.h"

namespace kiv::test {
namespace {

using namespace std::chrono_literals;

// The start of a head that never ends: each later byte lengthens one header's value.
constexpr std::string_view TRICKLE_START = "GET /api/ui-rev HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";

// Connections on loopback that have sent the start of a head and add one byte at a time.
class Tricklers {
public:
    Tricklers(int port, int count) {
        for (int i = 0; i < count; ++i) {
            sockets_.push_back(connect_loopback(io_, port));
            send(sockets_.back(), TRICKLE_START);
        }
    }
    void trickle() {
        for (tcp::socket& socket : sockets_) send(socket, "a");
    }
    tcp::socket& at(std::size_t i) { return sockets_.at(i); }
    net::io_context& io() { return io_; }

private:
    static void send(tcp::socket& socket, std::string_view bytes) {
        boost::system::error_code ec;  // a trickler the server cut just stays cut
        net::write(socket, net::buffer(bytes.data(), bytes.size()), ec);
    }

    net::io_context io_;
    std::vector<tcp::socket> sockets_;
};

// Waits for `answer` as the clients of the test would, a few seconds at most, trickling one
// more byte on every trickler between looks as the slow clients keep doing. Status 0 when no
// answer came within that deadline.
int answer_while_trickling(std::future<ApiAnswer>& answer, Tricklers& tricklers) {
    for (int look = 0; look < 25; ++look) {
        if (answer.wait_for(200ms) == std::future_status::ready) return answer.get().status;
        tricklers.trickle();
    }
    return 0;
}

TEST(GatedServer, AnswersTheApiWhileFiftyClientsTrickleTheirHeads) {
    RunningApi api;
    Tricklers tricklers(api.port(), 50);
    struct Case {
        const char* name;
        bool with_token;
    };
    const Case cases[] = {{"the page's call with the token", true},
                          {"a call without the token", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::future<ApiAnswer> answer = std::async(std::launch::async, [&api, &c] {
            return api.client(c.with_token)->get("/api/ui-rev");
        });
        EXPECT_EQ(answer_while_trickling(answer, tricklers), 200);
        if (answer.valid()) answer.wait();
    }
    // Nor do they hold up a stop.
    api.server().request_exit();
    EXPECT_TRUE(api.server().join_for(1.5));
}

TEST(GatedServer, CutsATricklerAtTheRequestDeadlineWhateverItsPace) {
    FakeClock clock;
    RunningApi api;
    Tricklers tricklers(api.port(), 1);
    tcp::socket& trickler = tricklers.at(0);
    std::array<char, 64> buffer{};
    bool cut = false;
    trickler.async_read_some(net::buffer(buffer), [&cut](const boost::system::error_code& ec,
                                                         std::size_t) { cut = ec.failed(); });
    const double start = clock.now();
    // Half a second a byte, as the slow clients send; each step gives the server's look a
    // moment to run.
    net::io_context& io = tricklers.io();
    for (int step = 0; step < 40 && !cut; ++step) {
        clock.advance(0.5);
        io.restart();
        io.run_for(150ms);
        if (!cut) tricklers.trickle();
    }
    ASSERT_TRUE(cut) << "the trickler was never cut";
    EXPECT_GE(clock.now() - start, dashboard::GateSettings{}.request_seconds)
        << "cut before its deadline";
}

// A bare server with a route that holds its worker until the test lets it go.
class HeldServer {
public:
    explicit HeldServer(dashboard::GateSettings settings) : server_(settings) {
        warm_up_httplib();
        server_.Get("/hold", [this](const httplib::Request&, httplib::Response& response) {
            entered_.set_value();
            held_.wait();
            response.set_content("held", "text/plain");
        });
        server_.Get("/ping", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("pong", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.serve(); });
    }
    ~HeldServer() {
        release();
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    // True once a worker runs /hold, within a few seconds.
    bool holding() { return entered_future_.wait_for(5s) == std::future_status::ready; }
    void release() {
        if (!released_) release_.set_value();
        released_ = true;
    }

private:
    dashboard::GatedServer server_;
    std::promise<void> entered_;
    std::future<void> entered_future_ = entered_.get_future();
    std::promise<void> release_;
    std::shared_future<void> held_ = release_.get_future().share();
    bool released_ = false;
    int port_ = 0;
    std::thread thread_;
};

TEST(GatedServer, KeepsWorkersForCallsWithTheTokenThatOtherCallsCannotTake) {
    HeldServer server({.workers = 1, .own_workers = 1});
    persist::configure(server.port(), "gate-test-token");
    auto held = std::async(std::launch::async,
                           [&server] { return ApiClient(server.port()).get("/hold").status; });
    ASSERT_TRUE(server.holding());
    // The one shared worker is held; a call with the token has its own.
    auto own = std::async(std::launch::async, [&server] {
        return ApiClient(server.port()).get("/ping", {{"X-Kiv-Token", "gate-test-token"}});
    });
    ASSERT_EQ(own.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(own.get().body, "pong");
    server.release();
    EXPECT_EQ(held.get(), 200);
}

TEST(GatedServer, ANewConnectionOverTheClientsBoundDisplacesItsOldestTrickler) {
    // No deadline within the test: only the bound can close a trickler.
    HeldServer server({.request_seconds = 600, .slots = {.per_client = 2, .total = 100}});
    Tricklers tricklers(server.port(), 2);
    const std::string answer =
        exchange(server.port(), "GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(answer.find("pong"), std::string::npos) << answer;
    // The oldest trickler was closed to make room; its read ends instead of waiting.
    std::array<char, 16> buffer{};
    boost::system::error_code ec;
    tricklers.at(0).read_some(net::buffer(buffer), ec);
    EXPECT_TRUE(ec == net::error::eof || ec == net::error::connection_reset) << ec.message();
}

TEST(GatedServer, ANewConnectionDisplacesARequestStillQueuedForAWorker) {
    HeldServer server({.request_seconds = 600, .slots = {.per_client = 2}, .workers = 1});
    auto held = std::async(std::launch::async,
                           [&server] { return ApiClient(server.port()).get("/hold").status; });
    ASSERT_TRUE(server.holding());
    // The only worker is held, so this whole request waits in the queue.
    net::io_context io;
    tcp::socket queued = connect_loopback(io, server.port());
    net::write(queued, net::buffer(std::string_view("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n")));
    auto fresh = std::async(std::launch::async, [&server] {
        return exchange(server.port(),
                        "GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    });
    std::array<char, 64> buffer{};
    boost::system::error_code ec;
    const std::size_t n = queued.read_some(net::buffer(buffer), ec);
    EXPECT_EQ(n, 0u) << "the queued request was answered instead of giving way";
    EXPECT_TRUE(ec == net::error::eof || ec == net::error::connection_reset) << ec.message();
    server.release();
    EXPECT_NE(fresh.get().find("pong"), std::string::npos);
    EXPECT_EQ(held.get(), 200);
}

}  // namespace
}  // namespace kiv::test
