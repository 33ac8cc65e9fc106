#include "core/moment/pause/hold_surface.h"

#include <mutex>

#include "common/hook.h"

namespace kiv::moment {
namespace {

struct Bound {
    std::mutex mutex;
    HoldSurface surface;
};

Bound& bound() {
    static Bound b;
    return b;
}

}  // namespace

void bind_hold_surface(HoldSurface surface) {
    std::lock_guard lock(bound().mutex);
    bound().surface = std::move(surface);
}

void surface_hold(const MoneyPause& hold) {
    HoldSurface surface;
    {
        std::lock_guard lock(bound().mutex);
        surface = bound().surface;
    }
    if (!surface) return;
    hook::attempt({"moment", "Showing a pause", hold.domain}, [&] { surface(hold); });
}

}  // namespace kiv::moment
