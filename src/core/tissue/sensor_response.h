// The answer to one new sensor use, as the device watch asks for it on its worker thread: the
// sensor-need call, a cover of the site or the app, and, for a use stacked with a rushed moment,
// a stacked call that asks for a Kiv Check. Any thread; keeps no state of its own.
#pragma once

#include <string>
#include <string_view>

#include "core/tissue/camera_need.h"
#include "core/tissue/device_drain.h"
#include "core/tissue/device_hide.h"
#include "core/tissue/device_privacy.h"

namespace kiv::tissue {

// What on_device_start decided and did for one use.
struct DeviceStartSolve {
    CameraNeedCall decision;  // turned into a stacked check when the use is strict
    bool hid = false;         // a cover was made
    bool checked = false;     // a Check is open for the host
    bool toast = false;       // the person should get a toast
    bool walk_on = false;     // nothing is done: a known call, a walk, or a use not needed
    bool addressed = false;   // Kiv covered or opened a Check
    std::string toast_plain;  // the toast's body, when `toast`
    DrainLook drain;          // when not walking on
};

// The labels of a use that can listen in or watch the screen.
bool is_eaves_label(std::string_view label);

// Covers camera, microphone and location for a desktop app, applied at once (never a browser,
// never a known call; skipped with pref_off, known_call or browser).
HideResult hard_deny_for_app(const SensorUseRow& item);

DeviceStartSolve on_device_start(const SensorUseRow& item);

}  // namespace kiv::tissue
