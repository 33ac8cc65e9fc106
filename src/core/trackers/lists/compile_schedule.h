// The compile schedule: the deferred loop that starts "--compile-lists" children and the watch
// that takes a new compact.kivset into the running list manager. Both are tasks on the engine
// loop that end when the stop event is set.
// Not built yet: the compile schedule, brought by the network guard. Meanwhile both end at once.
#pragma once

#include "common/asio.h"
#include "common/loop_event.h"

namespace kiv::trackers {

awaitable<void> defer_compile_loop(LoopEvent& stop);
awaitable<void> watch_kivset_swap(LoopEvent& stop);

}  // namespace kiv::trackers
