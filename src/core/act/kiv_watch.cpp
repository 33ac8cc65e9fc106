#include "core/act/kiv_watch.h"

#include "common/logging.h"

namespace kiv::act {

awaitable<void> guard(WatchedService, WatchedService, LoopEvent&) {
    kiv::log::get("kiv_watch")->debug("watchdog not built yet: nothing to guard");
    co_return;
}

void stop_watch() {}

}  // namespace kiv::act
