/*
 * Holds one process-wide set of callbacks that can be replaced while others read it. The first set
 * and each later one pass through filled(), so upper_peers() hands out a set with no empty member.
 */
#include "core/trackers/upper_peers.h"

#include "common/bound_peers.h"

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
    if (!peers.note_quiet_fix) peers.note_quiet_fix = [](std::string_view) {};
    return peers;
}

BoundPeers<UpperPeers>& bound() {
    static BoundPeers<UpperPeers> peers(filled({}));
    return peers;
}

}  // namespace

void bind_upper_peers(UpperPeers peers) { bound().bind(filled(std::move(peers))); }

std::shared_ptr<const UpperPeers> upper_peers() { return bound().get(); }

}  // namespace kiv::trackers
