#include "core/act/tray_app.h"

#include "common/logging.h"

namespace kiv::act {

void start_tray(int dashboard_port, TrayAction) {
    kiv::log::get("tray_app")
        ->debug("tray not built yet: no icon (dashboard port {})", dashboard_port);
}

void set_on_quit(TrayAction) {}

void stop_tray() {}

void surface_hold(const moment::MoneyPause& hold) {
    kiv::log::get("tray_app")->debug("tray not built yet: pause {} not surfaced", hold.id);
}

}  // namespace kiv::act
