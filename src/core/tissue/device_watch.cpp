#include "core/tissue/device_watch.h"

#include "common/logging.h"

namespace kiv::tissue {

void bind_device_watch(flow::EventSink, std::shared_ptr<flow::Notifier>) {
    kiv::log::get("device_watch")->debug("device watch not built yet: nothing to bind");
}

Json device_watch_tick() { return Json::array(); }

}  // namespace kiv::tissue
