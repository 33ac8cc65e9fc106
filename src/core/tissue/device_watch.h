// The sensor-start watch of the sense loop: each pass asks the cheap live probe, and while
// something is live (or in a rush) compares the in-use rows with the uses live on the last pass,
// answering each new use once (the response of sensor_response.h) and posting one `device_use`
// event through the bound sink, which never waits. bind from the engine loop; tick on a worker
// thread. One lock serialises whole passes, so a start is answered once even when two passes
// overlap.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/flow/flow_event.h"
#include "core/flow/notifier.h"
#include "core/tissue/device_privacy.h"
#include "core/tissue/sensor_response.h"

namespace kiv::tissue {

// A use that stops and starts again within this gap of its last answer waits for it to pass.
inline constexpr double WATCH_GAP = 20.0;
inline constexpr double WATCH_GAP_RUSH = 5.0;
inline constexpr double EMIT_MEMORY = 3600.0;

struct WatchSources {
    std::function<bool()> watching;  // the person's watch preference
    std::function<bool()> rush;      // a rush stack is active
    std::function<bool(bool rush)> live;
    std::function<std::vector<SensorUseRow>(bool rush)> in_use;
    std::function<DeviceStartSolve(const SensorUseRow&)> solve;
};

// The state file's preference, the bound rush stack, the cached probe and the response.
WatchSources default_watch_sources();

class DeviceWatch {
public:
    explicit DeviceWatch(WatchSources sources);

    void bind(flow::EventSink sink, std::shared_ptr<flow::Notifier> notifier);

    // One pass; the rows that started in it and were answered, in the order of the status.
    std::vector<SensorUseRow> tick();
    // The comparison step of a pass at `now` (none: the clock's time).
    std::vector<SensorUseRow> note_starts(const std::vector<SensorUseRow>& rows,
                                          std::optional<double> now = std::nullopt);

private:
    std::vector<SensorUseRow> note_starts_locked(const std::vector<SensorUseRow>& rows, double now,
                                                 bool rush);
    void emit(const SensorUseRow& row);

    WatchSources sources_;
    std::mutex pass_mutex_;                  // one pass at a time
    std::set<std::string> live_;             // use keys answered and still live
    std::map<std::string, double> emitted_;  // use key to its last answer
    std::mutex bound_mutex_;
    flow::EventSink sink_;
    std::shared_ptr<flow::Notifier> notifier_;
};

void bind_device_watch(flow::EventSink sink, std::shared_ptr<flow::Notifier> notifier);

// One pass of the process-wide watch.
std::vector<SensorUseRow> device_watch_tick();

}  // namespace kiv::tissue
