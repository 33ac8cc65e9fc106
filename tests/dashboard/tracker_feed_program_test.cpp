// The real `kiv` program's live block feed read as a browser reads it: one GET of
// /api/trackers/live on a plain loopback socket, the recent blocks first, then the block a DNS
// look-up causes, and the stream's end when the program is stopped. The upstream is a dead
// loopback port and only a listed name is asked, so nothing leaves the machine. Every wait has
// a generous bound that only fails the test.
#include <array>
#include <chrono>
#include <csignal>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "common/json.h"
#include "core/persist/secret_box.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"

namespace kiv {
namespace {
namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

constexpr std::string_view TRACKER = "doubleclick.net";

void ask_name(int port, std::string_view name) {
    asio::io_context io;
    udp::socket client(io, udp::v4());
    client.send_to(
        asio::buffer(test::make_query(5, name)),
        udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    std::array<char, 4096> buffer{};
    client.receive(asio::buffer(buffer));
}

// Reads the stream's bytes as they come, with the chunk framing left in: each event's text is
// whole inside one chunk.
class StreamReader {
public:
    StreamReader(int port, const std::string& token) : socket_(io_) {
        socket_.connect(
            tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        const std::string head =
            "GET /api/trackers/live HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nX-Kiv-Token: " + token + "\r\nAccept: text/event-stream\r\n\r\n";
        asio::write(socket_, asio::buffer(head));
    }

    // Reads until `text` has come (true) or the server closed the stream (false).
    bool read_until(std::string_view text) {
        while (seen_.find(text) == std::string::npos) {
            std::array<char, 4096> buffer{};
            boost::system::error_code ec;
            const std::size_t n = socket_.read_some(asio::buffer(buffer), ec);
            if (ec) return false;
            seen_.append(buffer.data(), n);
        }
        return true;
    }
    // Reads to the end of the stream; true when the server closed it.
    bool read_to_end() {
        while (true) {
            std::array<char, 4096> buffer{};
            boost::system::error_code ec;
            const std::size_t n = socket_.read_some(asio::buffer(buffer), ec);
            if (ec) return ec == asio::error::eof || ec == asio::error::connection_reset;
            seen_.append(buffer.data(), n);
        }
    }
    const std::string& seen() const { return seen_; }

private:
    asio::io_context io_;
    tcp::socket socket_;
    std::string seen_;
};

TEST(TrackerFeedProgram, TheStreamCarriesTheBlockADnsLookUpCausesAndEndsAtTheStop) {
    std::optional<test::StartedKiv> started = test::start_kiv();
    ASSERT_TRUE(started);
    test::Program& kiv = *started->program;

    StreamReader stream(started->api_port, persist::read_api_token().value_or(""));
    ASSERT_TRUE(stream.read_until("data: {\"ok\": true, \"now\": [")) << stream.seen();
    EXPECT_NE(stream.seen().find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_NE(stream.seen().find("X-Accel-Buffering: no"), std::string::npos);

    ask_name(started->dns_port, TRACKER);
    ASSERT_TRUE(stream.read_until("\"cut\": {")) << stream.seen() << kiv.output();
    const std::size_t cut = stream.seen().find("\"cut\": {");
    const std::size_t end = stream.seen().find("\n\n", cut);
    ASSERT_NE(end, std::string::npos);
    const std::size_t start = stream.seen().rfind("data: ", cut) + 6;
    const Json event = parse_json(stream.seen().substr(start, end - start)).value_or(Json());
    EXPECT_EQ(event["cut"]["domain"], TRACKER) << stream.seen();
    // The same block through the plain routes: the feed's newest, and the card's older name.
    const Json now = started->api->get("/api/trackers/now?limit=500").json();
    ASSERT_FALSE(now["now"].empty()) << now.dump();
    EXPECT_EQ(now["now"][0]["domain"], TRACKER);
    EXPECT_EQ(now["line"], now["now"][0]["line"]);
    EXPECT_EQ(started->api->get("/api/quiet").json()["hosts"][0]["domain"], TRACKER);

    // The stream waits for the next block; the stop ends it, and the program still exits
    // cleanly.
    kiv.signal(SIGTERM);
    EXPECT_TRUE(stream.read_to_end()) << stream.seen();
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
    EXPECT_EQ(kiv.output().find("did not stop"), std::string::npos) << kiv.output();
}

}  // namespace
}  // namespace kiv
