// The device side, recorded: the sensor probe is set (none: never live).
#pragma once

#include "core/engine/engine_parts.h"
#include "support/engine_parts/call_log.h"

namespace kiv::test {

class RecordingTissue : public core::TissueParts, Recorder {
public:
    using Recorder::Recorder;

    std::function<bool()> sensor;

    void bind_device_watch(flow::EventSink) override { hit("bind_device_watch"); }
    void device_watch_tick() override { hit("device_watch_tick"); }
    bool sensor_live() override {
        hit("sensor_live");
        return sensor ? sensor() : false;
    }
};

}  // namespace kiv::test
