/*
 * Runs a fixed set of io_contexts, one thread to each, and hands them out in rotation. The
 * constructor fills relays_, next() walks it with turn_, and stop(), which the destructor also
 * calls, sets stopped_ so that no context is given out afterwards.
 */
#include "core/trackers/proxy/relay_pool.h"

#include <algorithm>
#include <string>

#include "platform/thread_name.h"

namespace kiv::trackers {

std::size_t relay_threads(int most, unsigned cores) {
    // Unsigned cores may be 0 when unknown, so 0 and 1 both give 1; 8 cores with most 4 give 7,
    // clamped to 4.
    const std::size_t spare = cores > 1 ? cores - 1 : 1;
    return std::clamp<std::size_t>(spare, 1, static_cast<std::size_t>(std::max(most, 1)));
}

RelayPool::RelayPool(std::size_t threads) {
    const std::size_t count = std::max<std::size_t>(threads, 1);
    for (std::size_t i = 0; i < count; ++i) {
        auto relay = std::make_unique<Relay>();
        // Without this guard run() would return at once, as a new context has no work.
        relay->work.emplace(relay->context.get_executor());
        relay->thread = std::thread([context = &relay->context, name = i + 1] {
            platform::set_thread_name("kiv-relay-" + std::to_string(name));
            context->run();
        });
        relays_.push_back(std::move(relay));
    }
}

RelayPool::~RelayPool() { stop(); }

asio::io_context* RelayPool::next() {
    if (stopped_) return nullptr;
    Relay& relay = *relays_[turn_];
    turn_ = (turn_ + 1) % relays_.size();
    return &relay.context;
}

void RelayPool::stop() {
    if (stopped_) return;
    stopped_ = true;
    // All guards go before the first join, so the threads wind down side by side.
    for (const auto& relay : relays_) relay->work.reset();
    for (const auto& relay : relays_) relay->thread.join();
}

}  // namespace kiv::trackers
