/*
 * Keeps one process-wide surface callback and hands an opened pause to it when one is bound.
 */
#include "core/moment/pause/hold_surface.h"

#include "common/bound_peers.h"
#include "common/hook.h"

namespace kiv::moment {
namespace {

BoundPeers<HoldSurface>& bound() {
    static BoundPeers<HoldSurface> surface(HoldSurface{});
    return surface;
}

}  // namespace

void bind_hold_surface(HoldSurface surface) { bound().bind(std::move(surface)); }

void surface_hold(const MoneyPause& hold) {
    // The shared pointer keeps this surface alive through the call even if another is bound
    // meanwhile.
    const std::shared_ptr<const HoldSurface> surface = bound().get();
    if (!*surface) return;
    hook::attempt({"moment", "Showing a pause", hold.domain}, [&] { (*surface)(hold); });
}

}  // namespace kiv::moment
