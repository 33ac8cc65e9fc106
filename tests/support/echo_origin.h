// A loopback origin that echoes every byte; after the client's half-close it says "bye" and
// closes. Serves on the context it is given until that context stops.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "common/asio.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

namespace kiv::test {

// Accepts loopback clients in one coroutine and gives each its own echo coroutine, so a slow
// client doesn't hold up the others. The constructor already listens, so clients can connect at
// once, but nothing is accepted or echoed until the context runs. The coroutines share ownership
// of the acceptor and sockets and never touch the object itself, so they may outlive it.
class EchoOrigin {
public:
    using tcp = asio::ip::tcp;

    explicit EchoOrigin(asio::io_context& io)
        : acceptor_(std::make_shared<tcp::acceptor>(
              io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))),
          port_(acceptor_->local_endpoint().port()) {
        asio::co_spawn(io, accept_loop(acceptor_), asio::detached);
    }

    int port() const { return port_; }

private:
    static awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor) {
        for (;;) {
            boost::system::error_code ec;
            auto socket = std::make_shared<tcp::socket>(
                co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec)));
            if (ec) co_return;
            asio::co_spawn(acceptor->get_executor(), echo_one(socket), asio::detached);
        }
    }

    static awaitable<void> echo_one(std::shared_ptr<tcp::socket> socket) {
        std::array<char, 4096> buffer{};
        for (;;) {
            boost::system::error_code ec;
            const std::size_t n = co_await socket->async_read_some(
                asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
            // The whole piece is written before the next read reuses the buffer, which keeps the
            // bytes in order.
            if (n > 0)
                co_await asio::async_write(*socket, asio::buffer(buffer.data(), n),
                                           asio::redirect_error(asio::use_awaitable, ec));
            if (ec) break;
        }
        boost::system::error_code ec;
        static constexpr std::string_view BYE = "bye";
        // Any read or write error leads here, not just a half-close; on a broken connection this
        // write fails too and the error is dropped.
        co_await asio::async_write(*socket, asio::buffer(BYE.data(), BYE.size()),
                                   asio::redirect_error(asio::use_awaitable, ec));
        socket->close(ec);
    }

    std::shared_ptr<tcp::acceptor> acceptor_;
    int port_;
};

}  // namespace kiv::test
