#include "core/act/desktop_shell.h"

#include "common/logging.h"

namespace kiv::act {

bool shell_toolkit_loadable() { return false; }

bool start_shell(int dashboard_port, HeaderBuilder) {
    kiv::log::get("desktop_shell")
        ->debug("desktop shell not built: no window toolkit (dashboard port {})", dashboard_port);
    return false;
}

bool shell_available() { return false; }

void run_shell_main() {}

void open_shell_main() {}

void stop_shell() {}

}  // namespace kiv::act
