// The person's sensor-watch settings, made from the state file on every call. Any thread.
#pragma once

#include <optional>

namespace kiv::tissue {

struct WatchPreference {
    bool watch_enabled = true;            // device_privacy_watch
    bool user_enabled_lock_once = false;  // device_privacy_lock_ack
    bool hide_sensors_on_check = true;    // hide_sensors_on_check (a stored null counts as on)
};

// Never fails: an unreadable state file gives the defaults.
WatchPreference get_watch_preference();

// Saves the watch switch, and the lock acknowledgement when given, in one save; gives the
// preference as read back.
WatchPreference set_watch_preference(bool watch_enabled, std::optional<bool> lock_ack = {});
WatchPreference set_hide_sensors_on_check(bool enabled);

}  // namespace kiv::tissue
