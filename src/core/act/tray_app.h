// The tray icon and menu of the process, as the engine, the moment engine, the notifier and
// the device watch reach it. Any thread. The tray runs on threads of its own: "status-icon"
// makes the icon and runs the menu's actions (which wait on the local API, so never on the
// desktop's GUI thread), and "kiv-tray-poll" reads the hold feed every 5 s. Neither calls the
// engine loop; both reach the system through the local API only, and neither keeps the process
// alive.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/moment/pause/money_pause.h"

namespace kiv::act {

using TrayAction = std::function<void()>;

inline constexpr double TRAY_POLL_SECONDS = 5.0;
// Menu actions waiting for the icon thread; a person cannot click faster than these drain.
inline constexpr std::size_t TRAY_ACTIONS_QUEUED = 8;

// Starts the icon (once while it runs) with the dashboard port and the action of its "open"
// items. Returns at once.
void start_tray(int dashboard_port, TrayAction open_action);
// The action run last by "Quit Kiv"; an empty action takes it back.
void set_on_quit(TrayAction action);
// Ends the poll and takes the icon away; joins nothing.
void stop_tray();

// Puts an opened pause in front of the person, once per id, while the icon runs.
void surface_hold(const moment::MoneyPause& hold);
// A sensor started: the `live_hardware` badge and the line as the title, at once.
void note_hardware(std::string_view line = {}, std::string_view label = "camera");
// The person was told of a block on `host`: its title for the next 600 s.
void note_visible_stop(std::string_view host);
// A balloon by the icon; false where the icon has none (so the caller tries its next channel).
bool notify_balloon(const std::string& title, const std::string& message);

// The headers of every local API call of the tray and the desktop shell.
std::map<std::string, std::string> tray_api_headers();

}  // namespace kiv::act
