/*
 * Drives a real sinkhole over loopback HTTP. The fixture starts it on a port picked by the system
 * and then gives the loop a thread of its own, so a test can block on a request while the loop
 * answers it. Tests record a category with offer_block_page, send raw request text through
 * exchange() and search the complete reply for page text, headers and the token. Stopping is
 * posted to the loop thread as well, and the test waits for it. The last test runs no loop: a
 * failed start is reported by the call itself.
 */
#include "core/trackers/block_page/block_sinkhole.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "common/json.h"
#include "core/trackers/block_page/block_page.h"
#include "support/log_capture.h"
#include "support/loopback_client.h"

namespace kiv::trackers {
namespace {

using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// The sinkhole on its own loop thread; the test is the browser.
class BlockSinkholeTest : public ::testing::Test {
protected:
    void SetUp() override {
        sinkhole_ = std::make_shared<BlockSinkhole>(loop_, 0, 8123);
        // Starting before the thread exists means the port is bound and readable as soon as the
        // first test line runs.
        ASSERT_EQ(sinkhole_->start(), std::nullopt);
        ASSERT_NE(sinkhole_->port(), 0);
        thread_ = std::thread([this] {
            // The guard keeps run() from returning while nothing is pending; without it the thread
            // could end early and the work posted by stop() would never run.
            auto work = asio::make_work_guard(loop_);
            loop_.run();
        });
    }
    void TearDown() override {
        stop();
        // The work guard would keep run() going for good, so the loop has to be told to stop
        // before the join.
        loop_.stop();
        if (thread_.joinable()) thread_.join();
    }

    // Closes the sinkhole on the loop's thread and blocks until that is done. The wait is also
    // what lets the posted lambda capture `done` by reference. TearDown calls this again after a
    // test that already stopped, so a second stop has to be harmless.
    void stop() {
        std::promise<void> done;
        asio::post(loop_, [&] {
            sinkhole_->stop();
            done.set_value();
        });
        done.get_future().get();
    }

    // Sends `request` and reads until the sinkhole closes.
    std::string exchange(std::string_view request) {
        return test::exchange(sinkhole_->port(), request);
    }

    // Cuts out the text between the assignment and the next semicolon and reads it as a JSON
    // string. A page without the script line, or with a value that isn't a string, gives an empty
    // token.
    static std::string token_in(const std::string& reply) {
        const std::string start = "var KIV_TOKEN = ";
        const auto at = reply.find(start);
        if (at == std::string::npos) return {};
        const auto value_at = at + start.size();
        const auto json = parse_json(
            std::string_view(reply).substr(value_at, reply.find(';', value_at) - value_at));
        return json && json->is_string() ? json->get<std::string>() : std::string();
    }

    // Declared first so that it is destroyed last, after the sinkhole that was built on it.
    asio::io_context loop_;
    std::thread thread_;
    std::shared_ptr<BlockSinkhole> sinkhole_;
};

TEST_F(BlockSinkholeTest, ShowsTheCategoryOfferedForTheHost) {
    offer_block_page("evil.example", "malware");
    // The Host header differs from the offered name in case, a trailing dot and a port, yet has to
    // find the same entry.
    const std::string reply =
        exchange("GET /login?x=1 HTTP/1.1\r\nHost: EVIL.Example.:80\r\nAccept: */*\r\n\r\n");
    ASSERT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply.substr(0, 200);
    EXPECT_NE(reply.find("X-Kiv: blocked\r\n"), std::string::npos);
    EXPECT_NE(reply.find("<p class=\"host\">evil.example</p>"), std::string::npos);
    EXPECT_NE(reply.find("Kiv kept a dangerous address away from this PC."), std::string::npos);
    EXPECT_EQ(reply.find("You asked Kiv to keep this site away on this PC."), std::string::npos);
    // 8123 is the last constructor argument from SetUp, not the port the sinkhole listens on.
    EXPECT_NE(reply.find("<a href=\"http://127.0.0.1:8123/\">Open Kiv</a>"), std::string::npos);
    // The buttons' token belongs to this host and that category.
    const auto check = verify_block_token("evil.example", token_in(reply));
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.category, "malware");
}

TEST_F(BlockSinkholeTest, FallsBackToCustomAndToNoHost) {
    offer_block_page("ads.example", "tracker");  // trackers are never sent here, so not remembered
    struct Case {
        const char* request;
        const char* shown;
    };
    // One host never offered, one offered with a category that isn't kept, and one request with no
    // Host header at all; each gets the custom wording.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: Never.Offered.Example\r\n\r\n", "never.offered.example"},
        {"GET / HTTP/1.1\r\nHost: ads.example\r\n\r\n", "ads.example"},
        {"GET / HTTP/1.0\r\n\r\n", "this site"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string reply = exchange(c.request);
        ASSERT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n"));
        EXPECT_NE(reply.find("<p class=\"host\">" + std::string(c.shown) + "</p>"),
                  std::string::npos);
        EXPECT_NE(reply.find("You asked Kiv to keep this site away on this PC."),
                  std::string::npos);
    }
}

TEST_F(BlockSinkholeTest, AnswersOnceAndLeavesTheBodyUnread) {
    // A pipelined second request and a body both go unanswered: one response, then close.
    const std::string reply = exchange(
        "POST /a HTTP/1.1\r\nHost: one.example\r\nContent-Length: 5\r\n\r\nhello"
        "GET /b HTTP/1.1\r\nHost: two.example\r\n\r\n");
    // Searching from index 1 skips the reply's own status line, so a hit would be a second
    // response.
    EXPECT_EQ(reply.find("HTTP/1.1", 1), std::string::npos);
    EXPECT_NE(reply.find("one.example"), std::string::npos);
    const auto split = reply.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    const auto length_at = reply.find("Content-Length: ");
    ASSERT_NE(length_at, std::string::npos);
    // 16 is the length of "Content-Length: " and 4 that of the blank line's bytes; stoul stops at
    // the carriage return. The declared length must match the bytes that follow the headers.
    EXPECT_EQ(std::stoul(reply.substr(length_at + 16)), reply.size() - split - 4);
}

TEST_F(BlockSinkholeTest, StopClosesTheListener) {
    // Read while the listener is still open, since the port is needed after the stop.
    const int port = sinkhole_->port();
    stop();
    asio::io_context io;
    tcp::socket socket(io);
    error_code ec;
    socket.connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    EXPECT_TRUE(ec);
}

TEST(BlockSinkhole, ATakenPortIsReportedAndLogged) {
    asio::io_context loop;
    tcp::acceptor taken(loop, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // The acceptor stays open through the test, so the sinkhole's bind to this port has to fail.
    const int port = taken.local_endpoint().port();
    test::LogCapture logs;
    auto sinkhole = std::make_shared<BlockSinkhole>(loop, port, 0);
    const auto error = sinkhole->start();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(logs.contains("Block page HTTP :" + std::to_string(port) + " not available (" +
                              *error + ")"))
        << logs.text();
}

}  // namespace
}  // namespace kiv::trackers
