// The proxy's inner pieces shared by its source files: one client connection, one tunnel, the
// bounded wait for an upstream slot, and small write helpers. Engine loop only.
#pragma once

#include "common/asio.h"

#include <boost/beast.hpp>

#include <chrono>
#include <deque>
#include <limits>
#include <optional>

#include "core/trackers/proxy/proxy_server.h"

namespace kiv::trackers {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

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
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

struct ProxyServer::Tunnel {
    tcp::socket* client = nullptr;
    tcp::socket* upstream = nullptr;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    int pumps_running = 2;
    bool closed = false;
    std::optional<asio::steady_timer> wake;

    void close() {
        if (closed) return;
        closed = true;
        error_code ignored;
        if (client) client->close(ignored);
        if (upstream) upstream->close(ignored);
    }
};

// MAX slots; a waiter beyond them is granted the next freed slot or gives up after its wait.
class ProxyServer::SlotGate {
public:
    SlotGate(asio::any_io_executor executor, std::size_t slots)
        : executor_(std::move(executor)), free_(slots) {}

    awaitable<bool> acquire(double seconds) {
        if (free_ > 0 && waiters_.empty()) {
            --free_;
            co_return true;
        }
        auto waiter = std::make_shared<Waiter>(executor_);
        waiter->timer.expires_after(seconds_of(seconds));
        waiters_.push_back(waiter);
        error_code ec;
        co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (waiter->granted) co_return true;
        std::erase(waiters_, waiter);
        co_return false;
    }

    void release() {
        if (!waiters_.empty()) {
            auto waiter = waiters_.front();
            waiters_.pop_front();
            waiter->granted = true;
            waiter->timer.cancel();
            return;
        }
        ++free_;
    }

private:
    struct Waiter {
        explicit Waiter(asio::any_io_executor executor) : timer(std::move(executor)) {}
        asio::steady_timer timer;
        bool granted = false;
    };
    asio::any_io_executor executor_;
    std::size_t free_;
    std::deque<std::shared_ptr<Waiter>> waiters_;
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
