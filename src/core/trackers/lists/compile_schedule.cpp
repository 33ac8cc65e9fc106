#include "core/trackers/lists/compile_schedule.h"

#include "common/logging.h"

namespace kiv::trackers {

awaitable<void> defer_compile_loop(LoopEvent&) {
    kiv::log::get("compile_schedule")->debug("compile schedule not built yet: no compile children");
    co_return;
}

awaitable<void> watch_kivset_swap(LoopEvent&) { co_return; }

}  // namespace kiv::trackers
