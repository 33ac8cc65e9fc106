#include "core/trackers/protection/fail_open.h"

#include "common/logging.h"

namespace kiv::trackers {

void install_exit_hooks() {
    kiv::log::get("kiv_fail_open")->debug("exit hooks not built yet: nothing to install");
}

int run_safe_browse() {
    kiv::log::get("kiv_fail_open")
        ->debug("safe-browse sentinel not built yet: would probe DNS and proxy every 30 s");
    return 0;
}

}  // namespace kiv::trackers
