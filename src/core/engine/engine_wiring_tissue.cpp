/*
 * Hands the device watch its event sink and the notifier, then forwards its ticks and the sensor
 * question to the tissue module.
 */
#include "core/engine/engine_wiring_objects.h"

#include "core/tissue/device_privacy.h"
#include "core/tissue/device_watch.h"

namespace kiv::core {
namespace {

class DefaultTissueParts final : public TissueParts {
public:
    explicit DefaultTissueParts(Objects objects) : objects_(std::move(objects)) {}

    void bind_device_watch(flow::EventSink sink) override {
        // The notifier is read from the shared objects at this call, so it has to be in place
        // before the watch is bound.
        tissue::bind_device_watch(std::move(sink), objects_->notifier);
    }
    void device_watch_tick() override { tissue::device_watch_tick(); }
    bool sensor_live() override { return tissue::live_probe_cached(false); }

private:
    Objects objects_;
};

}  // namespace

std::shared_ptr<TissueParts> wired_tissue_parts(Objects objects) {
    return std::make_shared<DefaultTissueParts>(std::move(objects));
}

}  // namespace kiv::core
