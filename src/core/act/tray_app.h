// The tray icon and menu, as the engine starts and stops it. Any thread; the tray runs on its
// own thread.
// Not built yet: the tray, brought by the act subsystem. Meanwhile these only log.
#pragma once

#include <functional>

#include "core/moment/pause/money_pause.h"

namespace kiv::act {

using TrayAction = std::function<void()>;

// Starts the icon (once) with the dashboard port and the action of its "open" items.
void start_tray(int dashboard_port, TrayAction open_action);
// The action run by "Quit Kiv"; an empty action takes it back.
void set_on_quit(TrayAction action);
void stop_tray();
// Puts an opened pause in front of the person.
void surface_hold(const moment::MoneyPause& hold);

}  // namespace kiv::act
