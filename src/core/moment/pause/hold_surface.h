// Where an opened pause is put in front of the person. The tray does it, which sits above the
// moment engine, so the engine binds it at start; unbound, a pause is only kept and listed.
// Any thread.
#pragma once

#include <functional>

#include "core/moment/pause/money_pause.h"

namespace kiv::moment {

using HoldSurface = std::function<void(const MoneyPause& hold)>;

// Replaces the surface; an empty one unbinds it.
void bind_hold_surface(HoldSurface surface);

// Shows the pause through the bound surface. A surface that fails is logged at debug.
void surface_hold(const MoneyPause& hold);

}  // namespace kiv::moment
