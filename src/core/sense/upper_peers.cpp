#include "core/sense/upper_peers.h"

#include <mutex>

namespace kiv::sense {
namespace {

// Every member callable, so callers never test for an unbound one.
UpperPeers filled(UpperPeers peers) {
    if (!peers.hidden_trackers)
        peers.hidden_trackers = [](std::string_view, std::string_view, std::size_t) {
            return std::vector<std::string>{};
        };
    if (!peers.face)
        peers.face = [](std::string_view, std::string_view, std::string_view, std::string_view) {
            return std::optional<DeceptionHit>{};
        };
    if (!peers.rush_stack_active) peers.rush_stack_active = [] { return false; };
    if (!peers.rush_facts) peers.rush_facts = [] { return RushFacts{}; };
    if (!peers.is_familiar) peers.is_familiar = [](std::string_view) { return false; };
    if (!peers.trusted_money_host)
        peers.trusted_money_host = [](std::string_view) { return false; };
    if (!peers.record_signal)
        peers.record_signal = [](std::string_view, std::string_view, std::string_view,
                                 std::string_view) {};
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

}  // namespace kiv::sense
