#include "core/trackers/upper_peers.h"

#include <mutex>

namespace kiv::trackers {
namespace {

// Every member callable, so callers never test for an unbound one.
UpperPeers filled(UpperPeers peers) {
    if (!peers.quiet_mode) peers.quiet_mode = [] { return std::string("soft"); };
    if (!peers.rush_stack_active) peers.rush_stack_active = [] { return false; };
    if (!peers.record_signal)
        peers.record_signal = [](std::string_view, std::string_view, std::string_view,
                                 std::string_view) {};
    if (!peers.flush_pause_verdicts) peers.flush_pause_verdicts = [](std::string_view) {};
    return peers;
}

struct Bound {
    std::mutex mutex;
    std::shared_ptr<const UpperPeers> peers = std::make_shared<const UpperPeers>(filled({}));
};

Bound& bound() {
    static Bound b;
    return b;
}

}  // namespace

void bind_upper_peers(UpperPeers peers) {
    auto fresh = std::make_shared<const UpperPeers>(filled(std::move(peers)));
    std::lock_guard lock(bound().mutex);
    bound().peers = std::move(fresh);
}

std::shared_ptr<const UpperPeers> upper_peers() {
    std::lock_guard lock(bound().mutex);
    return bound().peers;
}

}  // namespace kiv::trackers
