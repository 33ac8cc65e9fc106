// The I/O threads that copy established tunnels' bytes off the engine loop: a few io_contexts,
// each run by one thread of its own ("kiv-relay-N"), so the loop that answers DNS and judges
// each request never carries a busy tunnel. A context's sockets and handlers are touched only
// on its thread; other threads reach them by posting. The engine owns the pool; the proxy takes
// a context for each new tunnel. next() and stop() are called on one thread (the engine loop).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/asio.h"

namespace kiv::trackers {

// How many relay threads for `cores` cores: one per core beyond the one the engine loop keeps,
// at least one, at most `most` (the setting `performance.proxy_relay_threads`).
std::size_t relay_threads(int most, unsigned cores);

class RelayPool {
public:
    // `threads` contexts (at least one), each running until stop().
    explicit RelayPool(std::size_t threads);
    // Stops the pool if the owner did not.
    ~RelayPool();
    RelayPool(const RelayPool&) = delete;
    RelayPool& operator=(const RelayPool&) = delete;

    // The context for a new tunnel, each in turn; none once stop() has run.
    asio::io_context* next();
    std::size_t size() const { return relays_.size(); }

    // Lets each thread end once its context has no work left, and joins them. The owner closes
    // every tunnel first (a close posted to a context runs before its thread ends); a socket
    // left open keeps its thread, and this call, waiting. A second call does nothing.
    void stop();

private:
    struct Relay {
        asio::io_context context;
        std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
        std::thread thread;
    };

    std::vector<std::unique_ptr<Relay>> relays_;
    std::size_t turn_ = 0;
    bool stopped_ = false;
};

}  // namespace kiv::trackers
