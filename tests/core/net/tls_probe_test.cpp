#include "core/net/tls_probe.h"

#include <httplib.h>

#include <thread>

#include <gtest/gtest.h>

#include "common/asio.h"

#include <boost/asio/ip/tcp.hpp>

#include "support/test_data.h"
#include "support/test_tls.h"

namespace kiv::net {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// A loopback HTTPS server with the given certificate, counting the connections it took.
class TlsServer {
public:
    explicit TlsServer(const test::TestTls& tls)
        : server_(tls.server_cert.string().c_str(), tls.server_key.string().c_str()) {
        server_.Get("/", [](const httplib::Request&, httplib::Response& out) {
            out.set_content("ok", "text/plain");
        });
        // Binding comes before the thread starts, so the port is known and stored by the time the
        // constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop before the loop runs would be lost, and the join would wait for ever.
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~TlsServer() {
        // The stop must come first: it ends the loop that the thread runs, and without it the join
        // would never return.
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
};

HostResolver to_loopback() {
    return [](const std::string&) {
        return Result<std::vector<std::string>>{Status::success(), {"127.0.0.1"}};
    };
}

TEST(TlsProbe, CertificateCases) {
    const test::TestTls good = test::make_test_tls(test::scratch_dir() / "good");
    const test::TestTls expired = test::make_test_tls(test::scratch_dir() / "expired", true);
    const test::TestTls stranger = test::make_test_tls(test::scratch_dir() / "stranger");
    struct Case {
        const test::TestTls* served;
        std::string host;
        std::string error;
    };
    // An empty error means the probe must succeed. The probe gets good's root in every row,
    // whichever certificate is served, so the outcome turns on the served certificate and the host
    // name asked for.
    const Case cases[] = {
        {&good, "shop.kiv.test", ""},
        {&good, "shop.example", "cert_name_mismatch"},
        {&expired, "shop.kiv.test", "tls_untrusted"},
        // Signed by a root nobody trusts, as a self-made certificate is.
        {&stranger, "shop.kiv.test", "tls_untrusted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " " + c.served->server_cert.string());
        TlsServer server(*c.served);
        const TlsProbe probe = tls_probe(c.host, {.port = server.port(),
                                                  .extra_ca_file = good.ca_cert.string(),
                                                  .admitted = {"127.0.0.1"},
                                                  .resolve = to_loopback()});
        EXPECT_EQ(probe.error, c.error) << probe.detail;
        EXPECT_EQ(probe.ok, c.error.empty());
        EXPECT_EQ(probe.issuer, probe.ok ? "Kiv test root" : "");
    }
}

TEST(TlsProbe, ALoopbackNameIsRefusedBeforeAnyConnection) {
    asio::io_context io;
    // Port 0 lets the system choose a free port. The acceptor listens from here on, so a
    // connection attempt would succeed and wait in its queue.
    tcp::acceptor listener(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const TlsProbe probe = tls_probe(
        "shop.kiv.test", {.port = listener.local_endpoint().port(), .resolve = to_loopback()});
    EXPECT_FALSE(probe.ok);
    EXPECT_EQ(probe.error, "private_or_local_ip");
    // Nothing waits to be taken: no connection was ever made.
    listener.non_blocking(true);
    // In non-blocking mode an empty queue gives would_block at once, where a blocking accept would
    // hang the test.
    tcp::socket taken(io);
    boost::system::error_code error;
    listener.accept(taken, error);
    EXPECT_EQ(error, asio::error::would_block);
}

TEST(TlsProbe, NothingListeningIsAConnectFailure) {
    asio::io_context io;
    unsigned short port = 0;
    {
        // Leaving the block closes the acceptor, which leaves a port number that was just in use
        // by this test and has no listener of its own any more.
        tcp::acceptor closed(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = closed.local_endpoint().port();
    }
    const TlsProbe probe = tls_probe(
        "shop.kiv.test", {.port = port, .admitted = {"127.0.0.1"}, .resolve = to_loopback()});
    EXPECT_EQ(probe.error, "connect_failed");
}

}  // namespace
}  // namespace kiv::net
