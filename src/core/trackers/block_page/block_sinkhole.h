// The sinkhole: a small HTTP server on 127.0.0.1 that answers every request with the block page
// for its Host, under the category that blocked that host. Made, started and stopped on the
// engine loop; its connections run there too. The owner keeps it alive while it runs. The
// accept backoff lets time pass through `waits` (none: the loop's timers).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/asio.h"
#include "common/loop_event.h"

#include <boost/asio/ip/tcp.hpp>

namespace kiv::trackers {

inline constexpr int SINKHOLE_PORT = 80;

class BlockSinkhole : public std::enable_shared_from_this<BlockSinkhole> {
public:
    BlockSinkhole(asio::io_context& loop, int port, int dashboard_port,
                  std::shared_ptr<Waits> waits = nullptr);
    ~BlockSinkhole();

    // The failure text when the port could not be bound.
    std::optional<std::string> start();
    void stop();
    // The port bound (a configured 0 becomes the chosen one).
    int port() const { return port_; }

private:
    awaitable<void> accept_loop();
    awaitable<void> serve(asio::ip::tcp::socket socket);

    asio::io_context& loop_;
    int port_;
    int dashboard_port_;
    std::shared_ptr<Waits> waits_;
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
};

}  // namespace kiv::trackers
