// The device side's sensor status, as the sense loop, the device watch, the hold feed and the
// body record read it: the full read, the cheap live probe and their short-lived caches (one
// process-wide cache behind one lock; no read is made while it is held). Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::tissue {

// One app's use of one sensor.
struct SensorUseRow {
    std::string id;                    // the consent-store entry name
    std::string name;                  // the display name; never empty
    std::string actor;                 // browser, game or app
    std::string kind;                  // desktop or store
    bool in_use = false;               // the use is going on now
    std::optional<double> started_at;  // Unix seconds
    std::optional<double> stopped_at;  // none while in use
    std::string plain;                 // the sentence shown for the row
    std::string site;                  // some browser rows: the host the person was on
    bool knows_location = false;       // promoted location rows: open now, used location before
    // Only on the rows of DeviceStatus::in_use: the record the row came from.
    std::string capability;  // webcam, microphone, graphicsCaptureProgrammatic or location
    std::string label;       // camera, microphone, screen or location
};

// The read of one sensor's capability.
struct CapabilityRecord {
    std::string capability;
    std::string label;
    std::string global_access = "unknown";  // Allow, Deny, ... as stored; unknown when not read
    std::vector<SensorUseRow> in_use;
    std::vector<SensorUseRow> recent;  // not in use, at most 8
    std::vector<SensorUseRow> known;   // all rows, in use first, at most 48
    bool supported = false;            // the capability key exists and was opened
    std::string note;
};

struct DeviceDefaults {
    bool watch_only = true;
    bool lock_enabled = false;
    std::string note;
};

struct SensorLocks {
    bool camera_locked = false;
    bool microphone_locked = false;
    bool screen_locked = false;
    bool location_locked = false;
};

// The sensor status of the PC. The member defaults are the status before any read: nothing in
// use, nothing locked.
struct DeviceStatus {
    bool ok = false;  // the read was made
    std::string platform;
    std::string headline;  // one sentence for the whole PC
    std::string feeling;
    std::vector<std::string> warnings;
    DeviceDefaults defaults;
    CapabilityRecord camera;
    CapabilityRecord microphone;
    CapabilityRecord screen;
    CapabilityRecord location;
    // The four records' in-use rows in that order, each with `capability` and `label`.
    std::vector<SensorUseRow> in_use;
    SensorLocks locks;
    std::int64_t checked_at = 0;  // whole Unix seconds of the read
};

// True when any sensor is in use, from a probe at most 2 s old (1 s while live or in a rush).
bool live_probe_cached(bool rush);

// The in-use rows for the device watch: none while the probe says nothing is live, else those of
// a full read at most 1 s old.
std::vector<SensorUseRow> in_use_for_watch(bool rush);

// The fresh full read, uncached.
DeviceStatus get_status();
// A full read at most 1 s old.
DeviceStatus get_status_cached();
// Drops both caches; whatever changes a sensor setting calls it afterwards.
void invalidate_cache();

}  // namespace kiv::tissue
