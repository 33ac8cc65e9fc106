/*
 * Keeps one process-wide set of callbacks through which sense asks the layer above it. Each set is
 * completed before it is bound, the initial empty one included, so a reader can call a member at
 * once, whether or not a real set was bound.
 */
#include "core/sense/upper_peers.h"

#include "common/bound_peers.h"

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

BoundPeers<UpperPeers>& bound() {
    // Built on first use, so a call during start-up already finds a filled set.
    static BoundPeers<UpperPeers> peers(filled({}));
    return peers;
}

}  // namespace

void bind_upper_peers(UpperPeers peers) { bound().bind(filled(std::move(peers))); }

// The caller's pointer keeps its set alive while held, even if another is bound meanwhile.
std::shared_ptr<const UpperPeers> upper_peers() { return bound().get(); }

}  // namespace kiv::sense
