// The live probe's and the full read's short-lived caches. One lock guards both; the reads
// themselves run outside it, so two threads may read at once and the later store wins. Any
// thread. Times are the steady clock's (common/clock.h), so tests move them with the fake clock.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/tissue/device_privacy.h"

namespace kiv::tissue {

inline constexpr double PROBE_TTL_QUIET = 2.0;
inline constexpr double PROBE_TTL_LIVE = 1.0;
inline constexpr double STATUS_TTL = 1.0;

class SensorCache {
public:
    SensorCache(std::function<bool()> probe, std::function<DeviceStatus()> read);

    bool live_probe_cached(bool rush);
    std::vector<SensorUseRow> in_use_for_watch(bool rush);
    DeviceStatus get_status_cached();
    void invalidate();

private:
    struct Rows {
        double read_at = 0;
        std::vector<SensorUseRow> rows;
    };
    void note_read(const DeviceStatus& status, double at);

    std::function<bool()> probe_;
    std::function<DeviceStatus()> read_;
    std::mutex mutex_;
    std::optional<double> probe_at_;  // none: never probed
    bool live_ = false;
    std::optional<Rows> rows_;  // the in-use rows of the last full read
    std::optional<double> status_at_;
    std::optional<DeviceStatus> status_;
};

}  // namespace kiv::tissue
