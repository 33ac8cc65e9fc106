#include "core/trackers/protection/fail_open.h"

#include <cstdio>

#include "common/logging.h"

namespace kiv::trackers {

void install_exit_hooks() {
    kiv::log::get("kiv_fail_open")->debug("exit hooks not built yet: nothing to install");
}

int run_safe_browse() {
    // Whoever starts the sentinel relies on it to restore browsing; a sentinel that watches
    // nothing must not look like one that runs.
    std::fputs(
        "kiv --safe-browse: not built yet: the browsing-safety sentinel comes with "
        "browser protection\n",
        stderr);
    return 1;
}

}  // namespace kiv::trackers
