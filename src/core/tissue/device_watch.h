// The sensor-start watch of the sense loop: each tick raises `device_use` events for new
// sensor uses through the bound sink. bind from the engine loop; tick on a worker thread.
// Not built yet: the sensor-start watch, brought by the tissue subsystem. Meanwhile tick finds
// nothing and logs.
#pragma once

#include <memory>

#include "common/json.h"
#include "core/flow/flow_event.h"
#include "core/flow/notifier.h"

namespace kiv::tissue {

void bind_device_watch(flow::EventSink sink, std::shared_ptr<flow::Notifier> notifier);

// One pass; gives the new rows (a list).
Json device_watch_tick();

}  // namespace kiv::tissue
