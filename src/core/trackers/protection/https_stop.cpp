/*
 * Folds two inputs, the protection state given to refresh and the flag given to set_ads_on, into
 * one status kept in a process-wide Module. Both setters store their input and recompute under the
 * module's mutex, while status only reads. All three return a copy, so a caller uses the result
 * without holding the lock.
 */
#include "core/trackers/protection/https_stop.h"

#include <mutex>

namespace kiv::trackers::https_stop {
namespace {

constexpr const char* ON_LINE = "HTTPS stays locked. I\xe2\x80\x99m with your browser.";
constexpr const char* OFF_LINE = "Turn Stay with my browser on so I can walk with you.";

struct Module {
    std::mutex mutex;
    bool protection_on = false;  // as browser protection last reported it
    HttpsStopStatus last;        // ads_on and plain are filled in by `status_locked`
};

Module& module() {
    static Module m;
    return m;
}

// Sets the line in the copy only, so it is chosen from `on` at every read. The caller holds the
// mutex.
HttpsStopStatus status_locked(const Module& m) {
    HttpsStopStatus out = m.last;
    out.plain = out.on ? ON_LINE : OFF_LINE;
    return out;
}

HttpsStopStatus refresh_locked(Module& m) {
    m.last.on = m.protection_on && m.last.ads_on;
    m.last.edge_tracking = m.last.on ? "balanced" : "off";
    // Assigning false to eased and do_not_sell also gives the two optionals a value, and to_json
    // prints them only once they have one.
    m.last.dnt = false;
    m.last.eased = false;
    m.last.do_not_sell = false;
    return status_locked(m);
}

}  // namespace

Json HttpsStopStatus::to_json() const {
    Json out = {{"on", on}, {"edge_tracking", edge_tracking}, {"dnt", dnt}};
    if (eased) out["eased"] = *eased;
    if (do_not_sell) out["do_not_sell"] = *do_not_sell;
    out["ads_on"] = ads_on;
    out["plain"] = plain;
    return out;
}

HttpsStopStatus set_ads_on(bool enabled) {
    Module& m = module();
    const std::lock_guard lock(m.mutex);
    m.last.ads_on = enabled;
    return refresh_locked(m);
}

HttpsStopStatus refresh(bool protection_on) {
    Module& m = module();
    const std::lock_guard lock(m.mutex);
    m.protection_on = protection_on;
    return refresh_locked(m);
}

HttpsStopStatus status() {
    Module& m = module();
    const std::lock_guard lock(m.mutex);
    return status_locked(m);
}

}  // namespace kiv::trackers::https_stop
