/*
 * Answers whether a sensor is in use, and by what, from recent values, calling the injected probe
 * and full read only once those have aged out. The watch path asks the cheap probe first and pays
 * for a full read only when it reports a use. The status path skips the probe, and its read
 * refreshes the probe's answer and the rows as well.
 */
#include "core/tissue/sensor_cache.h"

#include <chrono>
#include <utility>

#include "common/clock.h"

namespace kiv::tissue {
namespace {

double seconds_now() {
    return std::chrono::duration<double>(kiv::steady_now().time_since_epoch()).count();
}

}  // namespace

SensorCache::SensorCache(std::function<bool()> probe, std::function<DeviceStatus()> read)
    : probe_(std::move(probe)), read_(std::move(read)) {}

// With a quiet answer 1.5 s old, a plain call returns it (1.5 <= 2.0), while a rush call probes
// again (1.5 > 1.0).
bool SensorCache::live_probe_cached(bool rush) {
    const double at = seconds_now();
    {
        std::lock_guard lock(mutex_);
        const double limit = rush || live_ ? PROBE_TTL_LIVE : PROBE_TTL_QUIET;
        if (probe_at_ && at - *probe_at_ <= limit) return live_;
    }
    const bool live = probe_();
    std::lock_guard lock(mutex_);
    probe_at_ = at;
    live_ = live;
    // A use that starts later must not be answered with rows from before the quiet spell.
    if (!live) rows_.reset();
    return live;
}

std::vector<SensorUseRow> SensorCache::in_use_for_watch(bool rush) {
    if (!live_probe_cached(rush)) return {};
    const double at = seconds_now();
    {
        std::lock_guard lock(mutex_);
        if (rows_ && at - rows_->read_at <= STATUS_TTL) return rows_->rows;
    }
    const DeviceStatus status = read_();
    std::lock_guard lock(mutex_);
    // The mutex must already be held here, since note_read takes no lock itself.
    note_read(status, at);
    return status.in_use;
}

DeviceStatus SensorCache::get_status_cached() {
    const double at = seconds_now();
    {
        std::lock_guard lock(mutex_);
        if (status_ && status_at_ && at - *status_at_ <= STATUS_TTL) return *status_;
    }
    DeviceStatus status = read_();
    std::lock_guard lock(mutex_);
    status_ = status;
    status_at_ = at;
    note_read(status, at);
    return status;
}

void SensorCache::invalidate() {
    std::lock_guard lock(mutex_);
    probe_at_.reset();
    live_ = false;
    rows_.reset();
    status_at_.reset();
    status_.reset();
}

// A full read answers the probe too: live exactly when it shows a use.
void SensorCache::note_read(const DeviceStatus& status, double at) {
    probe_at_ = at;
    live_ = !status.in_use.empty();
    rows_ = Rows{.read_at = at, .rows = status.in_use};
}

}  // namespace kiv::tissue
