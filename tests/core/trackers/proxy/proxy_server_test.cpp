/*
 * Drives a proxy server over real loopback sockets: the test sends raw bytes as a browser would
 * and compares the raw replies, while the proxy, an echo origin for tunnels and a small HTTP
 * origin share one loop thread. A test fills a ProxySetup, passes it to start, and then checks
 * replies, recorded events, the requests the origin saw and the proxy's counters. What the loop
 * thread records is copied out under a mutex, and on_loop runs a call on that thread and waits for
 * its result. Limits on idle time and on free slots are tested by running out named waits on a
 * fake clock. The last test calls the target parsers directly, without a server.
 */
#include "core/trackers/proxy/proxy_server.h"

#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>

#include "core/trackers/pac/pac.h"
#include "core/trackers/proxy/proxy_session.h"
#include "platform/interface_addresses.h"
#include "support/dns_packets.h"
#include "support/echo_origin.h"
#include "support/fake_clock.h"
#include "support/loopback_client.h"
#include "support/test_data.h"
#include "support/test_tls.h"

namespace kiv::trackers {
namespace {

// The proxy's waits on the fake clock: a wait named in `run_out` moves the clock by its length
// and returns at once, as if that time had passed; any other wait waits for its event, up to a
// bound no test reaches. `on_wait` runs on the loop at the start of each wait.
class ClockWaits final : public Waits {
public:
    explicit ClockWaits(test::FakeClock& clock) : clock_(clock) {}

    // Names are compared whole with the `what` of each wait. The loop thread reads this set and
    // `on_wait` without a lock, so fill both before start.
    std::set<std::string> run_out;
    std::function<void(const std::string& what, double seconds)> on_wait;

    // Returns whether the event is set, not whether time ran out. The length asked for is recorded
    // even when it is not the length waited, so a test can check the proxy's limits without living
    // through them.
    awaitable<bool> wait(LoopEvent& event, double seconds, std::string_view what) override {
        const std::string name(what);
        {
            // The lock ends with this block. Held across a co_await it would stay locked while
            // other waits run on the same thread, and the next one would lock it again.
            std::lock_guard lock(mutex_);
            waits_.emplace_back(name, seconds);
        }
        // The hook runs before the event is looked at and before the clock moves, so a test hears
        // of a wait while the wait is still open.
        if (on_wait) on_wait(name, seconds);
        // An event that is already set wins over `run_out`: the clock stays where it is.
        if (event.is_set()) co_return true;
        // These 60 seconds are real time and replace `seconds`. Reaching them returns false, like
        // any wait that ran out.
        if (!run_out.contains(name)) co_return co_await event.wait_for(60.0);
        // Moves by the full length at once: four waits of 30 seconds put the clock 120 seconds
        // ahead.
        clock_.advance(seconds);
        // Lets the work the passing time set off (a close, a grant) run before the caller goes on.
        auto executor = co_await asio::this_coro::executor;
        // Posting puts the rest of this coroutine behind the handlers already queued on the loop.
        co_await asio::post(executor, asio::use_awaitable);
        // Read again, because a handler that ran during the post may have set the event.
        co_return event.is_set();
    }

    // Hands out a copy, so the caller can walk it while the loop thread goes on adding waits.
    std::vector<std::pair<std::string, double>> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    test::FakeClock& clock_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, double>> waits_;
};

// The proxy and the loopback origins on one loop thread; the test is the browser. Time is the
// fake clock's, and passes only in the waits a test runs out.
class ProxyFixture : public ::testing::Test {
protected:
    // Nothing starts here: each test needs its own setup and calls start itself, some after
    // preparing waits or the PAC first.
    void SetUp() override {}
    // The posted handler holds its own reference to the proxy, so the object cannot go away under
    // it.
    void TearDown() override {
        if (proxy_) asio::post(loop_, [p = proxy_] { p->stop(); });
        loop_.stop();
        // A test that skips before start has no thread, hence the check. The join must come before
        // the members are destroyed, since the loop thread uses them.
        if (thread_.joinable()) thread_.join();
    }

    // Binds the proxy and both origins before the loop thread exists, so their ports are known on
    // return and nothing here races with a handler. The listen address, the waits and the event
    // hook replace whatever the test put there; a verdict of the test's own is kept.
    void start(ProxySetup setup) {
        setup.listen_addrs = {"127.0.0.1"};
        setup.waits = waits_;
        setup.on_event = [this](flow::FlowEvent event) {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        };
        if (!setup.verdict)
            setup.verdict = [](const std::string& host) {
                // The tests rely on these names: events about tracker.example carry the category
                // "tracker", those about evil.example "malware", and other hosts pass.
                if (host == "tracker.example") return BlockVerdict::block("");
                if (host == "evil.example") return BlockVerdict::block("malware");
                return BlockVerdict::pass();
            };
        proxy_ = std::make_shared<ProxyServer>(loop_, std::move(setup));
        ASSERT_TRUE(proxy_->start().ok);
        echo_.emplace(loop_);
        start_origin();
        thread_ = std::thread([this] {
            // Without the guard run() would return as soon as no work was pending; with it the
            // loop lives until TearDown stops it.
            auto work = asio::make_work_guard(loop_);
            loop_.run();
        });
    }

    static ProxySetup allowing_loopback() {
        ProxySetup setup;
        setup.allowed_targets = {"127.0.0.1"};
        return setup;
    }

    // An HTTP origin that records what it received and answers "ok".
    void start_origin() {
        // Port 0 lets the system pick a free port, which origin_port reads back.
        origin_ = std::make_shared<tcp::acceptor>(
            loop_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        asio::co_spawn(loop_, origin_loop(origin_, this), asio::detached);
    }
    // Serves one connection at a time and one request on each: the next accept comes only after
    // the current peer has sent more or closed. A proxy that kept its origin connection open would
    // therefore stall the next request. The coroutine shares ownership of the acceptor, while
    // `self` is a plain pointer and must outlive the loop's work.
    static awaitable<void> origin_loop(std::shared_ptr<tcp::acceptor> acceptor,
                                       ProxyFixture* self) {
        for (;;) {
            error_code ec;
            tcp::socket socket =
                co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
            // Errors land in `ec` instead of being thrown. Closing the acceptor makes the pending
            // accept fail, and that ends the coroutine.
            if (ec) co_return;
            beast::tcp_stream stream(std::move(socket));
            beast::flat_buffer buffer;
            http::request<http::string_body> request;
            co_await http::async_read(stream, buffer, request,
                                      asio::redirect_error(asio::use_awaitable, ec));
            // A peer that connects and leaves without a whole request is not recorded, so a bare
            // connection keeps seen() empty.
            if (ec) continue;
            {
                // Recorded before the answer is written: a test that has read the "ok" will find
                // its request in seen(). The block ends the lock before the next co_await.
                std::lock_guard lock(self->mutex_);
                self->seen_.push_back(request);
            }
            http::response<http::string_body> response{http::status::ok, 11};
            // Sent so that a test can check that the proxy does not hand the origin's keep-alive
            // on to the browser.
            response.set(http::field::connection, "keep-alive");
            response.body() = "ok";
            // Sets Content-Length to 2, which is how the proxy can tell the end of the body while
            // this side stays open.
            response.prepare_payload();
            co_await http::async_write(stream, response,
                                       asio::redirect_error(asio::use_awaitable, ec));
            // Keeps its side open: the proxy must not wait for it to close.
            co_await stream.async_read_some(asio::buffer(self->sink_),
                                            asio::redirect_error(asio::use_awaitable, ec));
        }
    }

    int echo_port() const { return echo_->port(); }
    int origin_port() const { return origin_->local_endpoint().port(); }

    tcp::socket connect() { return test::connect_loopback(client_io_, proxy_->port()); }
    static void send(tcp::socket& socket, std::string_view bytes) {
        asio::write(socket, asio::buffer(bytes.data(), bytes.size()));
    }
    static std::string read_all(tcp::socket& socket) { return test::read_all(socket); }
    // Blocks until `size` bytes or an error. After an early close the string keeps its full length
    // with zero bytes at the end, so a comparison with the expected text fails.
    static std::string read_exactly(tcp::socket& socket, std::size_t size) {
        std::string out(size, '\0');
        error_code ec;
        asio::read(socket, asio::buffer(out), ec);
        return out;
    }
    std::vector<flow::FlowEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<http::request<http::string_body>> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Runs `f` on the loop thread and blocks until its result is there, which is why capturing by
    // reference works. Call it only after start and never from the loop thread, which would wait
    // for itself. `f` must return a value, as set_value(f()) does not compile for void; callers
    // with nothing to return give back true.
    template <class F>
    auto on_loop(F f) {
        std::promise<decltype(f())> done;
        auto result = done.get_future();
        asio::post(loop_, [&] { done.set_value(f()); });
        return result.get();
    }

    test::FakeClock clock_;  // outlives the loop and every wait
    std::shared_ptr<ClockWaits> waits_ = std::make_shared<ClockWaits>(clock_);
    // Members are destroyed in reverse order, so the proxy, the echo origin and the acceptor
    // declared below go before the loop they are built on.
    asio::io_context loop_;
    // Never run: the test's sockets are blocking, and blocking calls need no handlers.
    asio::io_context client_io_;
    std::thread thread_;
    std::shared_ptr<ProxyServer> proxy_;
    // Empty until start, so echo_port may be called only after it; the same holds for `origin_`
    // and origin_port.
    std::optional<test::EchoOrigin> echo_;
    std::shared_ptr<tcp::acceptor> origin_;
    // Guards `events_` and `seen_`, which the loop thread fills and the test thread reads.
    std::mutex mutex_;
    std::vector<flow::FlowEvent> events_;
    std::vector<http::request<http::string_body>> seen_;
    // Target of the origin's last read on a connection; its bytes are never looked at.
    std::array<char, 16> sink_{};
};

TEST_F(ProxyFixture, ServesThePacWithItsDigest) {
    // The PAC is built before the server starts, and the expected reply is put together from the
    // same bytes and digest.
    rebuild_pac("127.0.0.1", 51235, true);
    start(allowing_loopback());
    auto socket = connect();
    // The query must not keep the path from matching, and the reply must be the PAC itself, byte
    // for byte with its header order.
    send(socket, "GET /proxy.pac?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string reply = read_all(socket);
    const std::string body = pac_bytes();
    const std::string digest = pac_digest();
    EXPECT_EQ(reply,
              "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
              "Cache-Control: no-cache, max-age=0\r\nConnection: close\r\nETag: \"" +
                  digest + "\"\r\nX-Kiv-PAC-Digest: " + digest +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    // The 4 skips the blank line "\r\n\r\n", leaving just the body to verify.
    EXPECT_TRUE(verify_pac_body(reply.substr(reply.find("\r\n\r\n") + 4)));
    EXPECT_EQ(proxy_->get_stats().pac_hits, 1);
}

TEST_F(ProxyFixture, BlockedConnectGetsTheBareRefusalAndOneEvent) {
    start(allowing_loopback());
    auto socket = connect();
    send(socket, "CONNECT tracker.example:443 HTTP/1.1\r\nHost: tracker.example:443\r\n\r\n");
    // read_all runs until the proxy closes, so equality also shows that nothing follows the
    // refusal.
    EXPECT_EQ(read_all(socket), STARVE_CLOSE);
    const auto seen = events();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event_type, "proxy_block");
    EXPECT_EQ(seen[0].domain, "tracker.example");
    EXPECT_EQ(seen[0].category, "tracker");
    EXPECT_EQ(flow::to_json(seen[0].details),
              (Json{{"method", "CONNECT"}, {"port", 443}, {"block_page", false}}));
}

TEST_F(ProxyFixture, AllowedTunnelRelaysBothWaysAndPassesTheHalfClose) {
    start(allowing_loopback());
    auto socket = connect();
    // "early " travels in the same write as the request head, so the proxy may read both together.
    // It has to pass those bytes on ahead of what it reads later.
    send(socket, "CONNECT 127.0.0.1:" + std::to_string(echo_port()) + " HTTP/1.1\r\n\r\nearly ");
    EXPECT_EQ(read_exactly(socket, REPLY_ESTABLISHED.size()), REPLY_ESTABLISHED);
    const std::string big(300000, 'x');
    send(socket, big);
    // Closes only the sending side. The echo origin adds "bye" once its input ends, so "bye"
    // arrives only if the proxy passed the half-close on and kept the other direction open.
    socket.shutdown(tcp::socket::shutdown_send);
    // 6 early bytes, 300000 of payload and 3 of "bye": 300009 in all, in that order.
    EXPECT_EQ(read_all(socket), "early " + big + "bye");
    EXPECT_TRUE(events().empty());
}

// The server wraps its hooks when it is made: hooks that throw cost nothing but their answer,
// and the tunnel opens as if none had spoken.
TEST_F(ProxyFixture, FailingHooksFailOpen) {
    ProxySetup setup = allowing_loopback();
    setup.verdict = [](const std::string&) -> BlockVerdict { throw std::runtime_error("boom"); };
    setup.pause_check = [](const std::string&, const auto&) -> PauseVerdict {
        throw std::runtime_error("boom");
    };
    setup.practice_test = [](std::string_view) -> bool { throw std::runtime_error("boom"); };
    std::promise<void> reported;
    setup.on_connection = [&reported](const std::string&, const std::string&, double, long long,
                                      long long, const std::string&, int) {
        // Set before the throw, so the test can tell a hook that was called and failed from one
        // that was never called.
        reported.set_value();
        throw std::runtime_error("boom");
    };
    start(std::move(setup));
    auto socket = connect();
    send(socket, "CONNECT 127.0.0.1:" + std::to_string(echo_port()) + " HTTP/1.1\r\n\r\nping");
    EXPECT_EQ(read_exactly(socket, REPLY_ESTABLISHED.size()), REPLY_ESTABLISHED);
    socket.shutdown(tcp::socket::shutdown_send);
    EXPECT_EQ(read_all(socket), "pingbye");
    EXPECT_EQ(reported.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(events().empty());
    // Asked on the loop after every hook has thrown: the server must still be listening.
    EXPECT_EQ(on_loop([&] { return proxy_->listening(); }), true);
}

TEST_F(ProxyFixture, ATlsSessionRunsThroughTheTunnel) {
    namespace ssl = asio::ssl;
    const test::TestTls tls = test::make_test_tls(test::scratch_dir() / "tls");
    asio::io_context server_io;
    ssl::context server_context(ssl::context::tls_server);
    server_context.use_certificate_chain_file(tls.server_cert.string());
    server_context.use_private_key_file(tls.server_key.string(), ssl::context::pem);
    // Already listening before the server thread starts, so the proxy's connection can queue even
    // if accept has not been called yet.
    tcp::acceptor acceptor(server_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // One TLS connection: answers each line with "echo: " and the line.
    std::thread server([&] {
        // Failures on this side are not checked here; they show up as a failed handshake or a
        // wrong reply at the client.
        error_code ec;
        tcp::socket socket(server_io);
        acceptor.accept(socket, ec);
        test::bound_reads(socket);
        ssl::stream<tcp::socket&> stream(socket, server_context);
        stream.handshake(ssl::stream_base::server, ec);
        std::string line;
        asio::read_until(stream, asio::dynamic_buffer(line), '\n', ec);
        const std::string reply = "echo: " + line;
        asio::write(stream, asio::buffer(reply), ec);
    });

    start(allowing_loopback());
    auto socket = connect();
    send(socket, "CONNECT 127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) +
                     " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(read_exactly(socket, REPLY_ESTABLISHED.size()), REPLY_ESTABLISHED);
    ssl::context client_context(ssl::context::tls_client);
    client_context.load_verify_file(tls.ca_cert.string());
    ssl::stream<tcp::socket&> client(socket, client_context);
    client.set_verify_mode(ssl::verify_peer);
    // The certificate must chain to the test CA and be issued for 127.0.0.1. The handshake can
    // then succeed only with the test server itself, so the tunnel must carry the TLS bytes
    // unchanged in both directions.
    client.set_verify_callback(ssl::host_name_verification("127.0.0.1"));
    error_code ec;
    client.handshake(ssl::stream_base::client, ec);
    EXPECT_FALSE(ec) << ec.message();
    asio::write(client, asio::buffer(std::string_view("hello over tls\n")), ec);
    std::string reply;
    asio::read_until(client, asio::dynamic_buffer(reply), '\n', ec);
    EXPECT_EQ(reply, "echo: hello over tls\n");
    // The thread uses the acceptor and the TLS context by reference, so it has to end before they
    // leave scope.
    server.join();
    EXPECT_TRUE(events().empty());
}

TEST_F(ProxyFixture, LocalTargetsAndOwnPortsAreNeverOpened) {
    ProxySetup setup;  // no allow list
    start(setup);
    auto socket = connect();
    send(socket, "CONNECT 127.0.0.1:" + std::to_string(echo_port()) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(read_all(socket), REPLY_REFUSED_TARGET);
    auto plain = connect();
    send(plain,
         "GET http://127.0.0.1:" + std::to_string(origin_port()) + "/ HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(read_all(plain), REPLY_REFUSED_TARGET);
    // The HTTP origin was listening all the time, so an empty list means the refused request was
    // never forwarded.
    EXPECT_TRUE(seen().empty());
}

// A server bound to every interface answers on this machine's own addresses too: through the
// proxy it is as out of reach as on loopback, over both transports.
TEST_F(ProxyFixture, ThisMachinesOwnAddressesAreNeverOpened) {
    const Result<std::vector<std::string>> reading = platform::interface_addresses();
    ASSERT_TRUE(reading.ok()) << reading.status.text();
    std::optional<asio::ip::address> own;
    for (const std::string& text : reading.value) {
        const auto address = asio::ip::make_address(text);
        // Loopback is covered by the test above, and a link-local IPv6 address cannot be connected
        // to without naming its interface.
        if (address.is_loopback() || (address.is_v6() && address.to_v6().is_link_local())) continue;
        own = address;
        break;
    }
    // Skipping happens before start, so TearDown finds neither proxy nor thread.
    if (!own) GTEST_SKIP() << "this machine has no interface address besides loopback";

    start(ProxySetup{});
    const auto wide = on_loop([&] {
        // The wildcard has to be of the same family as the chosen address, or the direct
        // connection below would not reach it.
        const auto any = own->is_v4() ? asio::ip::address(asio::ip::address_v4::any())
                                      : asio::ip::address(asio::ip::address_v6::any());
        auto acceptor = std::make_shared<tcp::acceptor>(loop_, tcp::endpoint(any, 0));
        asio::co_spawn(loop_, origin_loop(acceptor, this), asio::detached);
        return acceptor;
    });
    const int port = wide->local_endpoint().port();
    // An IPv6 address needs brackets, or its own colons could not be told from the one before the
    // port.
    const std::string host = own->is_v6() ? "[" + own->to_string() + "]" : own->to_string();
    const std::string authority = host + ":" + std::to_string(port);
    SCOPED_TRACE(authority);
    // The server does answer there without the proxy.
    {
        tcp::socket direct(client_io_);
        error_code ec;
        // Sends nothing, so the origin's read fails and seen() stays empty for the check at the
        // end.
        direct.connect(tcp::endpoint(*own, static_cast<unsigned short>(port)), ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    // The half-close ends a tunnel that did open, so the reply can be read to its end.
    auto tunnel = connect();
    send(tunnel, "CONNECT " + authority + " HTTP/1.1\r\n\r\n");
    tunnel.shutdown(tcp::socket::shutdown_send);
    EXPECT_EQ(read_all(tunnel), REPLY_REFUSED_TARGET);
    auto plain = connect();
    send(plain, "GET http://" + authority + "/ HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
    EXPECT_EQ(read_all(plain), REPLY_REFUSED_TARGET);
    EXPECT_TRUE(seen().empty());
    // One refusal for the tunnel and one for the plain request.
    EXPECT_EQ(proxy_->get_stats().refused_targets, 2);
    // Closed on the loop, where the accept is pending; the accept then fails and origin_loop
    // returns.
    on_loop([&] {
        wide->close();
        return true;
    });
}

// Addresses set aside for documentation and for benchmarks are never on the internet: a page
// naming one can only mean a machine of the local network.
TEST_F(ProxyFixture, DocumentationAndBenchmarkAddressesAreRefusedAsLocal) {
    start(ProxySetup{});
    const char* const addresses[] = {
        "192.0.2.1",  "192.0.2.254",   "198.51.100.7",       "203.0.113.9",          "198.18.0.1",
        "198.19.9.9", "[2001:db8::1]", "[2001:db8:ffff::9]", "[::ffff:203.0.113.5]",
    };
    long long refused = 0;
    for (const char* address : addresses) {
        const std::string authority = std::string(address) + ":8080";
        SCOPED_TRACE(authority);
        auto tunnel = connect();
        send(tunnel, "CONNECT " + authority + " HTTP/1.1\r\n\r\n");
        tunnel.shutdown(tcp::socket::shutdown_send);
        EXPECT_EQ(read_all(tunnel), REPLY_REFUSED_TARGET);
        auto plain = connect();
        send(plain, "GET http://" + authority + "/ HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
        EXPECT_EQ(read_all(plain), REPLY_REFUSED_TARGET);
        // Each address is tried over both transports, so the counter must stand at 2 after the
        // first address and at 18 after the ninth.
        refused += 2;
        EXPECT_EQ(proxy_->get_stats().refused_targets, refused);
    }
}

TEST_F(ProxyFixture, OwnPortRefusedEvenWhenLoopbackIsAllowed) {
    start(allowing_loopback());
    auto socket = connect();
    send(socket, "CONNECT 127.0.0.1:" + std::to_string(proxy_->port()) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(read_all(socket), REPLY_REFUSED_TARGET);
    EXPECT_EQ(proxy_->get_stats().refused_targets, 1);

    // A port of Kiv's bound after the proxy started (the sinkhole on a free port).
    on_loop([&] {
        // The echo origin goes on listening on this port, and the host is allowed. The refusal
        // that follows comes from the guard alone. It is posted because the proxy is already
        // running on the loop.
        proxy_->guard_own_port(echo_port());
        return true;
    });
    auto late = connect();
    send(late, "CONNECT 127.0.0.1:" + std::to_string(echo_port()) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(read_all(late), REPLY_REFUSED_TARGET);
}

TEST_F(ProxyFixture, BlockedPlainGetGetsTheBlockPageAndStoresNoQuery) {
    start(allowing_loopback());
    auto socket = connect();
    send(socket,
         "GET http://user:pw@evil.example/p/a?token=secret HTTP/1.1\r\nHost: evil.example\r\n\r\n");
    const std::string reply = read_all(socket);
    // The block page comes with status 200, so the X-Kiv header is what marks it as a block.
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"));
    EXPECT_NE(reply.find("X-Kiv: blocked\r\n"), std::string::npos);
    EXPECT_NE(reply.find("Kiv kept a dangerous address away from this PC."), std::string::npos);
    EXPECT_NE(reply.find("http://127.0.0.1:8000"), std::string::npos);
    const auto seen = events();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].category, "malware");
    EXPECT_EQ(flow::to_json(seen[0].details),
              (Json{{"method", "GET"}, {"url", "http://evil.example/p/a"}}));
}

// One admission step over both transports: the verdict, the practice test (the DNS server's,
// with every practice name it knows) and the pause question. A refusal is the bare 403 on a
// tunnel and the block page on a plain page; either way one event says why.
TEST_F(ProxyFixture, BothTransportsAskTheVerdictThePracticeTestAndThePause) {
    ProxySetup setup = allowing_loopback();
    setup.pause_check = [](const std::string& host, const auto&) {
        PauseVerdict pause;
        // The first flag says paused and the last one says blocked: rushed.example is paused and
        // refused, while localhost is paused and still goes through.
        if (host == "rushed.example") pause = {true, "money_rush", true};
        if (host == "localhost") pause = {true, "watch", false};
        return pause;
    };
    start(setup);

    struct Case {
        const char* host;
        bool refused;
        const char* page_line;  // the block page's line for a refused plain page
        const char* event;      // the category of the one event; nullptr: none
        const char* reason;     // a pause's reason
    };
    // The practice names include one with capitals and a final dot, which must match all the same.
    // The last entry is the control: it goes through and leaves no event.
    const Case cases[] = {
        {"tracker.example", true, "Kiv kept this address away on this PC.", "tracker", nullptr},
        {"evil.example", true, "Kiv kept a dangerous address away from this PC.", "malware",
         nullptr},
        {"practice.invalid", true, "This was only practice on this PC.", "practice", nullptr},
        {"Shop.Practice.Kiv.", true, "This was only practice on this PC.", "practice", nullptr},
        {"checkout.demo", true, "This was only practice on this PC.", "practice", nullptr},
        {"rushed.example", true, "Kiv paused this path while money looked rushed.", "money",
         "money_rush"},
        {"localhost", false, nullptr, "money", "watch"},  // paused without a block: goes on
        {"127.0.0.1", false, nullptr, nullptr, nullptr},
    };
    for (const bool tunnel : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tunnel ? "CONNECT " : "GET ") + c.host);
            // Events pile up over all 16 connections, so each round compares with the count before
            // it.
            const std::size_t before = events().size();
            // Tunnels go to the echo origin and plain requests to the HTTP origin; the event of a
            // tunnel must name this port.
            const int port = tunnel ? echo_port() : origin_port();
            const std::string authority = std::string(c.host) + ":" + std::to_string(port);
            auto socket = connect();
            if (tunnel) {
                send(socket, "CONNECT " + authority + " HTTP/1.1\r\n\r\n");
                if (c.refused) {
                    EXPECT_EQ(read_all(socket), STARVE_CLOSE);
                } else {
                    // An open tunnel does not close by itself, so only the expected number of
                    // bytes is read here; read_all would wait for an end.
                    EXPECT_EQ(read_exactly(socket, REPLY_ESTABLISHED.size()), REPLY_ESTABLISHED);
                    send(socket, "ping");
                    EXPECT_EQ(read_exactly(socket, 4), "ping");
                }
            } else {
                send(socket,
                     "GET http://" + authority + "/ HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
                const std::string reply = read_all(socket);
                EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
                if (c.refused) {
                    EXPECT_NE(reply.find("X-Kiv: blocked\r\n"), std::string::npos);
                    EXPECT_NE(reply.find(c.page_line), std::string::npos);
                } else {
                    EXPECT_TRUE(reply.ends_with("\r\n\r\nok")) << reply;
                }
            }
            const auto seen = events();
            ASSERT_EQ(seen.size(), before + (c.event ? 1 : 0));
            if (!c.event) continue;
            // The event keeps the host as the browser wrote it: "Shop.Practice.Kiv." stays in
            // capitals and with its dot.
            EXPECT_EQ(seen.back().domain, c.host);
            EXPECT_EQ(seen.back().category, c.event);
            // A plain request's event holds the address without the port, although the port was
            // part of the request.
            Json details =
                tunnel ? Json{{"method", "CONNECT"}, {"port", port}}
                       : Json{{"method", "GET"}, {"url", "http://" + std::string(c.host) + "/"}};
            // A pause adds its reason and the `paused` mark, whether or not it refused. The
            // `block_page` entry belongs to tunnels refused by the verdict or the practice test.
            if (c.reason) {
                details["reason"] = c.reason;
                details["paused"] = true;
            } else if (tunnel) {
                details["block_page"] = false;
            }
            EXPECT_EQ(flow::to_json(seen.back().details), details);
        }
    }
    // Nothing refused reached an origin.
    for (const auto& request : seen()) EXPECT_EQ(request.target(), "/");
    EXPECT_EQ(seen().size(), 2u);
    // rushed.example and localhost, each once over both transports: 2 * 2 = 4.
    EXPECT_EQ(proxy_->get_stats().paused_connections, 4);
}

TEST_F(ProxyFixture, AllowedPlainGetIsScrubbedAndNeverWaitsForAKeptOpenOrigin) {
    start(allowing_loopback());
    auto socket = connect();
    // `utm_source` must be removed and `id` kept, so the origin should see "/path?id=1".
    const std::string url =
        "http://127.0.0.1:" + std::to_string(origin_port()) + "/path?utm_source=x&id=1";
    send(socket, "GET " + url +
                     " HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Forwarded-For: 10.1.1.1\r\n"
                     "Proxy-Connection: keep-alive\r\nDNT: 0\r\n\r\n");
    // Returns only when the proxy closes. The origin holds its connection open, so the proxy has
    // to stop at the end of the body.
    const std::string reply = read_all(socket);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_TRUE(reply.ends_with("\r\n\r\nok"));
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(reply.find("keep-alive"), std::string::npos);
    const auto got = seen();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target(), "/path?id=1");
    // The browser's Host lacked the port; the forwarded one is made from the target's authority.
    EXPECT_EQ(got[0][http::field::host], "127.0.0.1:" + std::to_string(origin_port()));
    // The request came in as HTTP/1.0 and goes out as HTTP/1.1, with "Connection: close" so that
    // the origin is not asked to keep the connection.
    EXPECT_EQ(got[0].version(), 11u);
    EXPECT_EQ(got[0][http::field::connection], "close");
    EXPECT_EQ(got[0]["DNT"], "1");
    EXPECT_EQ(got[0]["Sec-GPC"], "1");
    EXPECT_EQ(got[0].count("X-Forwarded-For"), 0u);
    EXPECT_EQ(got[0].count("Proxy-Connection"), 0u);
    EXPECT_EQ(proxy_->get_stats().freedom_cleaned, 1);
}

TEST_F(ProxyFixture, PostBodiesArriveWholeByTheirFraming) {
    start(allowing_loopback());
    const std::string body(200000, 'b');
    const std::string url = "http://127.0.0.1:" + std::to_string(origin_port()) + "/up";
    {
        auto socket = connect();
        send(socket, "POST " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
        EXPECT_TRUE(read_all(socket).ends_with("ok"));
    }
    {
        auto socket = connect();
        send(socket, "POST " + url +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                         "Expect: 100-continue\r\n\r\n");
        // The proxy answers the Expect header itself. The body is sent only after this interim
        // reply, so a proxy that waited for the body first would never get it.
        EXPECT_EQ(read_exactly(socket, REPLY_CONTINUE.size()), REPLY_CONTINUE);
        // Chunks of 5 and 6 bytes, then the empty chunk that ends the body: the origin must see
        // the 11 bytes "hello world".
        send(socket, "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
        EXPECT_TRUE(read_all(socket).ends_with("ok"));
    }
    const auto got = seen();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].body(), body);
    EXPECT_EQ(got[1].body(), "hello world");
    // Already answered by the proxy, so it must not be passed on to the origin.
    EXPECT_EQ(got[1].count(http::field::expect), 0u);
}

TEST_F(ProxyFixture, OriginFormWithoutHostIsABadRequest) {
    start(allowing_loopback());
    auto socket = connect();
    // A path alone names no authority, and there is no Host to take one from, so there is nothing
    // to judge.
    send(socket, "GET /x HTTP/1.1\r\n\r\n");
    EXPECT_EQ(read_all(socket), REPLY_BAD_REQUEST);
}

// Plain requests whose target, Host or framing could carry them past the verdict, or to another
// authority than the one judged: each is judged by the authority it would really reach, or
// refused with a status line, and none reaches the origin.
TEST_F(ProxyFixture, PlainTargetsAreJudgedByTheAuthorityReachedOrRefused) {
    start(allowing_loopback());
    const std::string origin = "127.0.0.1:" + std::to_string(origin_port());
    // Gives every request built with it a Host that is allowed. A request for tracker.example that
    // is still blocked was therefore judged by its target, not by its Host.
    const std::string to_origin = " HTTP/1.1\r\nHost: " + origin + "\r\n";
    const std::string post = "POST http://" + origin + "/up" + to_origin;
    struct Case {
        std::string request;
        bool blocked;  // the block page for tracker.example; otherwise 400
    };
    // In order: blocked hosts behind odd spellings of the scheme, a user name or a port; schemes
    // other than http; targets without a usable authority; doubled or malformed Host headers; and
    // bodies whose length is doubtful, such as two different Content-Length values.
    const Case cases[] = {
        {"GET HTTP://tracker.example/a" + to_origin + "\r\n", true},
        {"GET Http://user@tracker.example:" + std::to_string(origin_port()) + "/a" + to_origin +
             "\r\n",
         true},
        {"GET ws://" + origin + "/chat" + to_origin + "\r\n", false},
        {"GET ftp://" + origin + "/file" + to_origin + "\r\n", false},
        {"GET //tracker.example/a" + to_origin + "\r\n", false},
        {"GET " + origin + "/a" + to_origin + "\r\n", false},
        {"GET http:///a" + to_origin + "\r\n", false},
        {"GET /a" + to_origin + "Host: tracker.example\r\n\r\n", false},
        {"GET http://" + origin + "/a" + to_origin + "Host: tracker.example\r\n\r\n", false},
        {"GET /a HTTP/1.1\r\nHost: tracker.example@" + origin + "\r\n\r\n", false},
        {"GET /a HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin_port()) + "x\r\n\r\n",
         false},
        {post + "Transfer-Encoding: gzip\r\n\r\nabc", false},
        {post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", false},
        {post + "Transfer-Encoding: identity\r\nContent-Length: 3\r\n\r\nabc", false},
        {post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false},
        {post + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc", false},
        {post + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::size_t before = events().size();
        auto socket = connect();
        send(socket, c.request);
        const std::string reply = read_all(socket);
        if (!c.blocked) {
            EXPECT_EQ(reply, REPLY_BAD_REQUEST);
            // A malformed request is refused before it counts as a block, so it leaves no event.
            EXPECT_EQ(events().size(), before);
            continue;
        }
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
        EXPECT_NE(reply.find("X-Kiv: blocked\r\n"), std::string::npos);
        const auto seen_events = events();
        EXPECT_EQ(seen_events.size(), before + 1);
        // The check above does not end the test, so the other cases still run; this line keeps
        // back() from being called on a list that may be empty.
        if (seen_events.size() != before + 1) continue;
        EXPECT_EQ(seen_events.back().domain, "tracker.example");
        // The same address for both blocked cases: the user name, the port and the capitals of the
        // scheme are gone from it.
        EXPECT_EQ(flow::to_json(seen_events.back().details),
                  (Json{{"method", "GET"}, {"url", "http://tracker.example/a"}}));
    }
    EXPECT_TRUE(seen().empty());

    // An allowed page with the scheme in capitals goes to its own authority, in origin form.
    auto socket = connect();
    // The Host names another server on purpose; the origin must receive its own authority instead.
    send(socket, "GET HTTP://" + origin + "/ok HTTP/1.1\r\nHost: elsewhere.example\r\n\r\n");
    EXPECT_TRUE(read_all(socket).ends_with("\r\n\r\nok"));
    const auto got = seen();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target(), "/ok");
    EXPECT_EQ(got[0][http::field::host], origin);
}

TEST_F(ProxyFixture, BeyondTheSlotsARequestWaitsThenGets503) {
    // The slot wait runs out at once, so the second request is refused without a real delay.
    waits_->run_out = {std::string(SLOT_WAIT_NAME)};
    ProxySetup setup = allowing_loopback();
    setup.limits.max_tunnels = 1;
    start(setup);
    const std::string open =
        "CONNECT 127.0.0.1:" + std::to_string(echo_port()) + " HTTP/1.1\r\n\r\n";
    auto first = connect();
    send(first, open);
    EXPECT_EQ(read_exactly(first, REPLY_ESTABLISHED.size()), REPLY_ESTABLISHED);
    auto second = connect();
    send(second, open);
    EXPECT_EQ(read_all(second), REPLY_BUSY);
    // The echo origin ends after "bye", which closes the tunnel and gives its slot back.
    first.shutdown(tcp::socket::shutdown_send);
    EXPECT_EQ(read_all(first), "bye");
    // The slot came back: the next tunnel opens.
    auto third = connect();
    send(third, open);
    EXPECT_EQ(read_exactly(third, REPLY_ESTABLISHED.size()), REPLY_ESTABLISHED);
    EXPECT_EQ(proxy_->get_stats().slot_timeouts, 1);
    // One slot wait, for its whole length.
    std::vector<double> slot_waits;
    for (const auto& [what, seconds] : waits_->waits())
        if (what == SLOT_WAIT_NAME) slot_waits.push_back(seconds);
    // A single entry also shows that the third tunnel found the slot free and did not have to
    // wait.
    EXPECT_EQ(slot_waits, std::vector<double>{3.0});
}

TEST_F(ProxyFixture, AWaiterTakesTheSlotFreedWithinItsWait) {
    std::promise<void> waiting;
    // Called on the loop thread. A promise can be set only once, so this also relies on there
    // being a single slot wait.
    waits_->on_wait = [&waiting](const std::string& what, double) {
        if (what == SLOT_WAIT_NAME) waiting.set_value();
    };
    ProxySetup setup = allowing_loopback();
    setup.limits.max_tunnels = 1;
    start(setup);
    const std::string open =
        "CONNECT 127.0.0.1:" + std::to_string(echo_port()) + " HTTP/1.1\r\n\r\n";
    auto first = connect();
    send(first, open);
    EXPECT_EQ(read_exactly(first, REPLY_ESTABLISHED.size()), REPLY_ESTABLISHED);
    auto second = connect();
    send(second, open);
    // Without this the first tunnel might close before the second had asked for a slot, and the
    // test would pass without any waiting. The slot wait is not in `run_out` here, so it ends when
    // the slot is freed.
    waiting.get_future().get();  // the second request waits for the one slot
    first.shutdown(tcp::socket::shutdown_send);
    EXPECT_EQ(read_all(first), "bye");
    EXPECT_EQ(read_exactly(second, REPLY_ESTABLISHED.size()), REPLY_ESTABLISHED);
    EXPECT_EQ(proxy_->get_stats().slot_timeouts, 0);
}

TEST_F(ProxyFixture, AnIdleTunnelIsClosedWithoutPlaintextOnceItsTimeHasPassed) {
    // Each idle check now moves the clock by its own length, so the limit is reached in a few
    // turns of the loop.
    waits_->run_out = {std::string(IDLE_CHECK_NAME)};
    std::promise<double> reported;
    ProxySetup setup = allowing_loopback();
    setup.on_connection = [&reported](const std::string&, const std::string&, double duration,
                                      long long, long long, const std::string&,
                                      int) { reported.set_value(duration); };
    start(setup);
    auto socket = connect();
    send(socket, "CONNECT 127.0.0.1:" + std::to_string(echo_port()) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(read_exactly(socket, REPLY_ESTABLISHED.size()), REPLY_ESTABLISHED);
    EXPECT_EQ(read_all(socket), "");  // closed, and nothing written into the stream
    // Closed by the clock, not before the idle limit had passed on it.
    const double duration = reported.get_future().get();
    // Time moves in steps of 30, so the fourth check is the first that can see 120 seconds pass.
    // The upper bound allows some further checks but not a second full period.
    EXPECT_GE(duration, 120.0);
    EXPECT_LT(duration, 240.0);
    for (const auto& [what, seconds] : waits_->waits()) {
        // No slot wait may appear either: a free slot is taken without waiting.
        EXPECT_EQ(what, IDLE_CHECK_NAME);
        EXPECT_DOUBLE_EQ(seconds, 30.0);  // a quarter of the limit
    }
}

TEST_F(ProxyFixture, DropClosesTheTunnelsOfThatHostOnly) {
    start(allowing_loopback());
    const std::string port = std::to_string(echo_port());
    auto named = connect();
    send(named, "CONNECT localhost:" + port + " HTTP/1.1\r\n\r\n");
    auto literal = connect();
    send(literal, "CONNECT 127.0.0.1:" + port + " HTTP/1.1\r\n\r\n");
    ASSERT_EQ(read_exactly(named, REPLY_ESTABLISHED.size()), REPLY_ESTABLISHED);
    ASSERT_EQ(read_exactly(literal, REPLY_ESTABLISHED.size()), REPLY_ESTABLISHED);
    // The name matches without regard to capitals or a final dot. The result is the number of
    // tunnels closed, and the call runs on the loop because the tunnels live there.
    EXPECT_EQ(on_loop([&] { return proxy_->drop_connections_for_domain("LocalHost."); }), 1u);
    EXPECT_EQ(read_all(named), "");
    // Both tunnels lead to the same origin; this one stays open because it was asked for by
    // address and not by name.
    send(literal, "still");
    EXPECT_EQ(read_exactly(literal, 5), "still");
    EXPECT_EQ(proxy_->get_stats().dropped_tunnels, 1);
}

TEST_F(ProxyFixture, SlipProbeFindsATrackerBehindACnameAndRemembersBoth) {
    // Needs no lock: each probe is waited for before the list is read or another probe begins.
    std::vector<std::string> remembered;
    ProxySetup setup;
    // Covers the ways a lookup can go: an alias to a blocked host, an alias to a harmless one, a
    // failure by exception, and no answer at all.
    setup.resolve_wire = [](std::string_view host) -> std::optional<std::string> {
        if (host == "shop.example") return test::cname_answer(host, {"tracker.example"});
        if (host == "plain.example") return test::cname_answer(host, {"cdn.plain.example"});
        if (host == "broken.example") throw std::runtime_error("no route");
        return std::nullopt;
    };
    setup.remember_cloak = [&remembered](std::string_view host, std::string_view category) {
        remembered.push_back(std::string(host) + ":" + std::string(category));
    };
    start(std::move(setup));
    asio::thread_pool pool(1);
    // Starts the probe on the loop, with `pool` for it to use, and blocks until the coroutine has
    // ended, so probes run one after another.
    const auto probe = [&](std::string host) {
        std::promise<std::optional<CloakHit>> done;
        auto result = done.get_future();
        asio::co_spawn(
            loop_, proxy_->probe_slip(pool, std::move(host)),
            [&done](std::exception_ptr, std::optional<CloakHit> hit) { done.set_value(hit); });
        return result.get();
    };

    // The hook knows only "shop.example", so the spaces, capitals and final dot must be removed
    // before the lookup.
    const auto hit = probe(" Shop.Example. ");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target, "tracker.example");
    for (const char* host : {"plain.example", "broken.example", "unknown.example", ""}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(probe(host));
    }
    EXPECT_EQ(proxy_->get_stats().slip_blocked, 1);
    // The name asked for comes first and then the alias's target, both under the category of the
    // hit.
    EXPECT_EQ(remembered, (std::vector<std::string>{"shop.example:" + hit->category,
                                                    "tracker.example:" + hit->category}));
    pool.join();
}

TEST(ProxyTarget, ParsesTargetsAsTheProxyReadsThem) {
    EXPECT_EQ(parse_host_port("[::1]:8443", 443), (HostPort{"::1", 8443}));
    EXPECT_EQ(parse_host_port("host.example", 443), (HostPort{"host.example", 443}));
    // A port that is not a number is not cut off: the whole text stays the host and the default
    // port applies.
    EXPECT_EQ(parse_host_port("host.example:abc", 443), (HostPort{"host.example:abc", 443}));
    EXPECT_EQ(plain_authority("http://[::1]:80/x", {}), (HostPort{"::1", 80}));
    // Without a scheme and authority in the target only a Host could supply one, and none is given
    // here.
    EXPECT_EQ(plain_authority("/x", {}), std::nullopt);
    EXPECT_EQ(safe_event_url("/a/b?q=1", "shop.example"), "http://shop.example/a/b");
    const std::pair<const char*, const char*> origin[] = {
        {"http://a.example", "/"},
        {"http://a.example?x=1", "/?x=1"},
        {"https://u:p@a.example:8080/p/q?x=1#top", "/p/q?x=1"},
        {"http://[::1]:80#top", "/"},
        {"/already?x=1", "/already?x=1"},
    };
    for (const auto& [target, form] : origin) EXPECT_EQ(origin_form(target), form) << target;
}

}  // namespace
}  // namespace kiv::trackers
