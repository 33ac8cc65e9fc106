// Kiv's DNS for the whole PC on 127.0.0.1 port 53: takes queries there over UDP and TCP and
// hands each one to the DNS server's own UDP port, giving back the server's reply. Binds
// nothing but 127.0.0.1. It runs a loop on a thread of its own, so the mode switch may start
// and stop it from any thread while blocking on child processes; that loop never blocks.
#pragma once

#include <chrono>
#include <memory>

#include "common/result.h"

namespace kiv::trackers {

inline constexpr std::chrono::milliseconds RELAY_UPSTREAM_WAIT{2000};
inline constexpr std::chrono::seconds RELAY_TCP_IDLE{10};

class LoopbackDnsRelay {
public:
    // Binds UDP and TCP on 127.0.0.1 at `listen_port`; fails when either cannot be bound (the
    // port is taken, or binding it needs rights this process lacks: access_denied).
    static Result<std::unique_ptr<LoopbackDnsRelay>> start(int listen_port, int dns_port);

    // Closes both sockets and joins the thread; answers still on their way are dropped.
    ~LoopbackDnsRelay();
    LoopbackDnsRelay(const LoopbackDnsRelay&) = delete;
    LoopbackDnsRelay& operator=(const LoopbackDnsRelay&) = delete;

    // True when the DNS server answers the sentinel name at its port, asked from the relay's
    // loop. Blocks up to RELAY_UPSTREAM_WAIT (at once when the port is closed).
    bool answers() const;

private:
    struct Loop;
    explicit LoopbackDnsRelay(std::unique_ptr<Loop> loop);
    std::unique_ptr<Loop> loop_;
};

}  // namespace kiv::trackers
