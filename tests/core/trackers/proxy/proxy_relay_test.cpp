// The proxy's tunnels copied on a relay pool: the engine loop runs on one thread, the relays on
// theirs, the echo origin on a third; the test is the browser, with blocking loopback sockets.
// The proxy tells on which thread each copy starts.
#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/read.hpp>

#include "core/trackers/proxy/proxy_server.h"
#include "core/trackers/proxy/proxy_session.h"
#include "core/trackers/proxy/relay_pool.h"
#include "platform/thread_name.h"
#include "support/echo_origin.h"
#include "support/loopback_client.h"

namespace kiv::trackers {
namespace {

struct Report {
    long long sent = 0;
    long long received = 0;
};

class RelayFixture : public ::testing::Test {
protected:
    template <class F>
    auto on_loop(F f) {
        std::promise<decltype(f())> done;
        asio::post(loop_, [&] { done.set_value(f()); });
        return done.get_future().get();
    }

    void SetUp() override {
        origin_thread_ = std::thread([this] {
            auto work = asio::make_work_guard(origin_io_);
            origin_io_.run();
        });
        ProxySetup setup;
        setup.listen_addrs = {"127.0.0.1"};
        setup.allowed_targets = {"127.0.0.1"};
        setup.relays = &relays_;
        setup.on_relay_start = [this] {
            std::lock_guard lock(mutex_);
            relay_threads_.push_back({std::this_thread::get_id(), platform::thread_name()});
        };
        setup.on_connection = [this](const std::string&, const std::string&, double, long long sent,
                                     long long received, const std::string&, int) {
            std::lock_guard lock(mutex_);
            reports_.push_back({sent, received});
            reported_.notify_all();
        };
        proxy_ = std::make_shared<ProxyServer>(loop_, std::move(setup));
        ASSERT_TRUE(proxy_->start().ok);
        loop_thread_ = std::thread([this] {
            auto work = asio::make_work_guard(loop_);
            loop_.run();
        });
        loop_id_ = loop_thread_.get_id();
    }

    void TearDown() override {
        if (loop_thread_.joinable()) {
            on_loop([this] {
                proxy_->stop();
                return proxy_->close_tunnels();
            });
        }
        relays_.stop();
        loop_.stop();
        if (loop_thread_.joinable()) loop_thread_.join();
        origin_io_.stop();
        origin_thread_.join();
    }

    // A tunnel to the echo origin through `host`, with `early` sent behind the request head;
    // returned once the echo of `early` came back, so its copy is under way on a relay.
    tcp::socket open_tunnel(const std::string& early, const std::string& host = "127.0.0.1") {
        tcp::socket socket = test::connect_loopback(client_io_, proxy_->port());
        send(socket,
             "CONNECT " + host + ":" + std::to_string(echo_.port()) + " HTTP/1.1\r\n\r\n" + early);
        EXPECT_EQ(read_exactly(socket, REPLY_ESTABLISHED.size()), REPLY_ESTABLISHED);
        EXPECT_EQ(read_exactly(socket, early.size()), early);
        return socket;
    }

    static void send(tcp::socket& socket, std::string_view bytes) {
        asio::write(socket, asio::buffer(bytes.data(), bytes.size()));
    }
    static std::string read_exactly(tcp::socket& socket, std::size_t size) {
        std::string out(size, '\0');
        error_code ec;
        const std::size_t n = asio::read(socket, asio::buffer(out), ec);
        out.resize(n);
        return out;
    }

    // The reports of `count` ended tunnels, fewest bytes sent first.
    std::vector<Report> reports(std::size_t count) {
        std::unique_lock lock(mutex_);
        reported_.wait_for(lock, std::chrono::seconds(60),
                           [&] { return reports_.size() >= count; });
        std::vector<Report> out = reports_;
        std::sort(out.begin(), out.end(),
                  [](const Report& a, const Report& b) { return a.sent < b.sent; });
        return out;
    }

    RelayPool relays_{2};  // outlives the loop and every socket on it
    asio::io_context loop_;
    asio::io_context origin_io_;
    asio::io_context client_io_;
    test::EchoOrigin echo_{origin_io_};
    std::thread loop_thread_;
    std::thread origin_thread_;
    std::shared_ptr<ProxyServer> proxy_;
    std::mutex mutex_;
    std::condition_variable reported_;
    std::vector<Report> reports_;
    std::thread::id loop_id_;
    std::vector<std::pair<std::thread::id, std::string>> relay_threads_;  // each copy's start
};

// Four tunnels at once on two relays, each copying both ways on a relay thread, never on the
// engine loop's.
TEST_F(RelayFixture, SeveralTunnelsCopyBothWaysOnTheRelayThreads) {
    constexpr std::size_t TUNNELS = 4;
    std::vector<tcp::socket> clients;
    std::vector<std::string> early;
    std::vector<std::string> payloads;
    for (std::size_t i = 0; i < TUNNELS; ++i) {
        early.push_back("hello " + std::to_string(i) + " ");
        payloads.push_back(std::string(300000 + 1000 * i, static_cast<char>('a' + i)));
        clients.push_back(open_tunnel(early.back()));
    }
    EXPECT_EQ(proxy_->open_tunnels(), TUNNELS);

    std::vector<std::string> echoed(TUNNELS);
    std::vector<std::thread> browsers;
    for (std::size_t i = 0; i < TUNNELS; ++i) {
        browsers.emplace_back([&, i] {
            send(clients[i], payloads[i]);
            clients[i].shutdown(tcp::socket::shutdown_send);
            echoed[i] = test::read_all(clients[i]);
        });
    }
    for (auto& browser : browsers) browser.join();
    for (std::size_t i = 0; i < TUNNELS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(echoed[i].size(), payloads[i].size() + 3);
        EXPECT_TRUE(echoed[i] == payloads[i] + "bye");
    }
    // Each report counts the early bytes too.
    const std::vector<Report> seen = reports(TUNNELS);
    ASSERT_EQ(seen.size(), TUNNELS);
    for (std::size_t i = 0; i < TUNNELS; ++i) {
        SCOPED_TRACE(i);
        const auto copied = static_cast<long long>(early[i].size() + payloads[i].size());
        EXPECT_EQ(seen[i].sent, copied);
        EXPECT_EQ(seen[i].received, copied + 3);
    }
    EXPECT_EQ(proxy_->open_tunnels(), 0u);

    std::lock_guard lock(mutex_);
    ASSERT_EQ(relay_threads_.size(), TUNNELS);
    std::set<std::string> names;
    for (const auto& [id, name] : relay_threads_) {
        EXPECT_NE(id, loop_id_);
        names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"kiv-relay-1", "kiv-relay-2"}));
}

TEST_F(RelayFixture, DropClosesTheRelayedTunnelsOfThatHostOnly) {
    auto named = open_tunnel("one", "localhost");
    auto literal = open_tunnel("two");
    EXPECT_EQ(on_loop([&] { return proxy_->drop_connections_for_domain("LocalHost."); }), 1u);
    EXPECT_EQ(test::read_all(named), "");
    send(literal, "still");
    EXPECT_EQ(read_exactly(literal, 5), "still");
    EXPECT_EQ(proxy_->open_tunnels(), 1u);
    EXPECT_EQ(proxy_->get_stats().dropped_tunnels, 1);
}

// The engine's stop: every tunnel closed, then the pool stops without waiting on a browser; a
// tunnel established afterwards is closed instead of copied.
TEST_F(RelayFixture, ClosingEveryTunnelLetsThePoolStop) {
    std::vector<tcp::socket> clients;
    for (const char* early : {"a", "b", "c"}) clients.push_back(open_tunnel(early));
    EXPECT_EQ(on_loop([&] { return proxy_->close_tunnels(); }), 3u);
    relays_.stop();
    for (auto& client : clients) EXPECT_EQ(test::read_all(client), "");
    EXPECT_EQ(proxy_->open_tunnels(), 0u);
    EXPECT_EQ(proxy_->get_stats().dropped_tunnels, 0);

    tcp::socket late = test::connect_loopback(client_io_, proxy_->port());
    send(late, "CONNECT 127.0.0.1:" + std::to_string(echo_.port()) + " HTTP/1.1\r\n\r\nlate");
    EXPECT_EQ(test::read_all(late), REPLY_ESTABLISHED);
}

}  // namespace
}  // namespace kiv::trackers
