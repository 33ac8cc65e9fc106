// The proxy's inner pieces shared by its source files: one client connection, one tunnel, the
// bounded wait for an upstream slot, and small write helpers. Engine loop only, but for the
// tunnel, whose byte copy runs on a relay context.
#pragma once

#include "common/asio.h"

#include <boost/beast.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <limits>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/loop_event.h"
#include "core/trackers/proxy/proxy_server.h"

namespace kiv::trackers {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// The names the proxy gives its waits (ProxySetup::waits).
inline constexpr std::string_view SLOT_WAIT_NAME = "proxy slot";
inline constexpr std::string_view IDLE_CHECK_NAME = "tunnel idle check";

// A socket's read, write or connect limit. These stay on the loop's own timers: they only
// guard against a stalled peer, and no decision of the proxy waits on them.
inline std::chrono::steady_clock::duration seconds_of(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

struct ProxyServer::Session {
    explicit Session(tcp::socket socket) : client(std::move(socket)) {}

    beast::tcp_stream client;
    beast::flat_buffer buffer;
    http::request_parser<http::buffer_body> parser;
    std::optional<beast::tcp_stream> upstream;
    std::string client_ip = "unknown";
    std::string method;
    std::string target;
    double started = kiv::now();
};

// One established tunnel. Both sockets live on one context, a relay's where the system can move
// them there, and are touched only on it (the pumps, close_now); the engine loop reaches the
// tunnel through close(), `last` and `ended`.
struct ProxyServer::Tunnel : std::enable_shared_from_this<ProxyServer::Tunnel> {
    Tunnel(tcp::socket client, tcp::socket upstream, asio::any_io_executor loop)
        : client(std::move(client)),
          upstream(std::move(upstream)),
          loop(loop),
          ended(std::move(loop)) {}

    tcp::socket client;
    tcp::socket upstream;
    std::string early;                     // sent by the client after its head; goes up first
    std::atomic<double> last{kiv::now()};  // the last byte either way
    // Counted by the pumps; read on the engine loop once `ended` is set.
    long long sent = 0;
    long long received = 0;
    int pumps_running = 2;  // relay context only
    bool closed = false;    // relay context only
    asio::any_io_executor loop;
    LoopEvent ended;  // engine loop: set when both pumps have stopped

    // Any thread: closes both sockets on their own context.
    void close();
    // Relay context only.
    void close_now();
    // Relay context only: the last pump to end closes both sockets and sets `ended`.
    void pump_ended();
};

// MAX slots; a waiter beyond them is granted the next freed slot or gives up after its wait.
// The gate's owner keeps `waits` alive.
class ProxyServer::SlotGate {
public:
    SlotGate(asio::any_io_executor executor, std::size_t slots, Waits& waits)
        : executor_(std::move(executor)), free_(slots), waits_(waits) {}

    awaitable<bool> acquire(double seconds) {
        if (free_ > 0 && waiters_.empty()) {
            --free_;
            co_return true;
        }
        auto waiter = std::make_shared<LoopEvent>(executor_);
        waiters_.push_back(waiter);
        co_await waits_.wait(*waiter, seconds, SLOT_WAIT_NAME);
        if (waiter->is_set()) co_return true;
        std::erase(waiters_, waiter);
        co_return false;
    }

    void release() {
        if (!waiters_.empty()) {
            auto waiter = waiters_.front();
            waiters_.pop_front();
            waiter->set();
            return;
        }
        ++free_;
    }

private:
    asio::any_io_executor executor_;
    std::size_t free_;
    Waits& waits_;
    std::deque<std::shared_ptr<LoopEvent>> waiters_;  // each set when granted
};

// Holds one slot for as long as it lives.
class SlotHold {
public:
    explicit SlotHold(std::function<void()> release) : release_(std::move(release)) {}
    SlotHold(const SlotHold&) = delete;
    SlotHold& operator=(const SlotHold&) = delete;
    ~SlotHold() {
        if (release_) release_();
    }

private:
    std::function<void()> release_;
};

// Writes all of `bytes`; false on any failure. `bytes` must outlive the wait.
inline awaitable<bool> write_text(beast::tcp_stream& stream, std::string_view bytes,
                                  double seconds) {
    stream.expires_after(seconds_of(seconds));
    error_code ec;
    co_await asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()),
                               asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
}

inline constexpr std::string_view REPLY_ESTABLISHED = "HTTP/1.1 200 Connection Established\r\n\r\n";
inline constexpr std::string_view REPLY_BAD_GATEWAY =
    "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view REPLY_BAD_REQUEST = "HTTP/1.1 400 Bad Request\r\n\r\n";
inline constexpr std::string_view REPLY_BUSY =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view REPLY_REFUSED_TARGET =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view REPLY_CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace kiv::trackers
