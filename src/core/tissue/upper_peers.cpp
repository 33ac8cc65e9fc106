/*
 * Holds one set of callbacks for the whole process. The first set and each later bind pass through
 * filled, which is what lets callers use a member without testing it.
 */
#include "core/tissue/upper_peers.h"

#include <utility>

#include "common/bound_peers.h"

namespace kiv::tissue {
namespace {

// Every member callable, so callers never test for an unbound one.
UpperPeers filled(UpperPeers peers) {
    // A member added to UpperPeers needs its own line here, or calling it unbound throws
    // std::bad_function_call.
    if (!peers.lookalike) peers.lookalike = [](std::string_view) { return false; };
    if (!peers.safe_tail) peers.safe_tail = [](std::string_view) { return false; };
    if (!peers.rush_stack_active) peers.rush_stack_active = [] { return false; };
    if (!peers.remote_host) peers.remote_host = [](std::string_view) { return false; };
    if (!peers.rush_snapshot) peers.rush_snapshot = [] { return RushSnapshot{}; };
    if (!peers.pc_rush_live) peers.pc_rush_live = [] { return false; };
    if (!peers.junk_count) peers.junk_count = [](std::string_view) { return 0; };
    if (!peers.host_eased) peers.host_eased = [](std::string_view) { return false; };
    return peers;
}

BoundPeers<UpperPeers>& bound() {
    static BoundPeers<UpperPeers> peers(filled({}));
    return peers;
}

}  // namespace

// The whole set is replaced: binding only `lookalike` puts the other seven back to their defaults.
void bind_upper_peers(UpperPeers peers) { bound().bind(filled(std::move(peers))); }

std::shared_ptr<const UpperPeers> upper_peers() { return bound().get(); }

}  // namespace kiv::tissue
