// Accepting connections when the process runs out of file descriptors. accept() on a full
// descriptor table fails at once, and again at once while the connection waits in the backlog,
// so a loop that simply tries again spins a core. After EMFILE or ENFILE the next try waits,
// 100 ms doubling up to 1 s, and the first connection accepted resets the wait. The wait is a
// timer on the loop, so the connections already open go on being served. One warning is
// logged when such a run of failures starts, none for the failures after it.
//
// One per accept loop, used on that loop's thread only; the caller keeps `waits` alive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "common/asio.h"
#include "common/loop_event.h"

namespace kiv {

// The name of the wait between tries (Waits::wait), for tests and logs.
inline constexpr std::string_view ACCEPT_BACKOFF_NAME = "accept backoff";

class AcceptBackoff {
public:
    static constexpr double FIRST_SECONDS = 0.1;
    static constexpr double LONGEST_SECONDS = 1.0;

    // `logger` is the name of the logger the warning goes to, `server` how it names the server.
    AcceptBackoff(std::string logger, std::string server, Waits& waits);

    // The next connection on `acceptor`; none once the acceptor is closed. Other failures of
    // one connection (it was reset before it was taken) are passed over at once.
    awaitable<std::optional<asio::ip::tcp::socket>> accept(asio::ip::tcp::acceptor& acceptor);

private:
    std::string logger_;
    std::string server_;
    Waits& waits_;
    double delay_ = 0;  // the next wait; 0 while accepts succeed
};

}  // namespace kiv
