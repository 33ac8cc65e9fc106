/*
 * Forwards the sensor-status calls to one process-wide SensorCache; get_status alone goes around
 * it, reading the system afresh and leaving the cached values as they were.
 */
#include "core/tissue/device_privacy.h"

#include "core/tissue/sensor_cache.h"
#include "core/tissue/sensor_read.h"

namespace kiv::tissue {
namespace {

SensorCache& cache() {
    // Built by the first caller; C++ makes other threads wait until that is done.
    static SensorCache shared([] { return probe_live(system_sources()); },
                              [] { return read_status(system_sources()); });
    return shared;
}

}  // namespace

bool live_probe_cached(bool rush) { return cache().live_probe_cached(rush); }

std::vector<SensorUseRow> in_use_for_watch(bool rush) { return cache().in_use_for_watch(rush); }

DeviceStatus get_status() { return read_status(system_sources()); }

DeviceStatus get_status_cached() { return cache().get_status_cached(); }

void invalidate_cache() { cache().invalidate(); }

}  // namespace kiv::tissue
