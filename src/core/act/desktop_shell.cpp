#include "core/act/desktop_shell.h"

#include "common/logging.h"
#include "core/act/overlay.h"
#include "platform/hotkey.h"

namespace kiv::act {

bool shell_toolkit_loadable() { return false; }

bool start_shell(int dashboard_port, HeaderBuilder) {
    // Alt+K runs also without the windows: it then changes the overlay's state alone, which
    // GET /api/overlay/state serves.
    const Status grabbed = platform::start_alt_k([] {
        overlay().toggle_bar();
        kiv::log::get("kiv.desktop_shell")->debug("overlay window not ready — tray only");
    });
    if (!grabbed.ok()) {
        kiv::log::get("kiv.hotkey")->warn("Alt+K hotkey unavailable");
        kiv::log::get("kiv.hotkey")->debug("Alt+K: {}", grabbed.text());
    }
    kiv::log::get("desktop_shell")
        ->debug("desktop shell not built: no window toolkit (dashboard port {})", dashboard_port);
    return false;
}

bool shell_available() { return false; }

void run_shell_main() {}

void open_shell_main() {}

void stop_shell() { platform::stop_alt_k(); }

}  // namespace kiv::act
