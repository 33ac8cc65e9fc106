/*
 * Reads three switches from the state file and keeps no copy between calls. Each setter saves
 * first and then reads again, so its answer is what the state now holds and not merely what was
 * asked.
 */
#include "core/tissue/watch_preference.h"

#include "core/persist/app_state.h"
#include "core/persist/state_keys.h"

namespace kiv::tissue {
namespace {

// Accepts a value of another JSON type by its truth: 0, "" and [] are off, while the text "false"
// is on because it is not empty. A missing key and null both give `absent`.
bool flag(const Json& document, const persist::StateKeyName& key, bool absent) {
    const Json* value = persist::member(document, key);
    if (value == nullptr || value->is_null()) return absent;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    if (value->is_string()) return !value->get<std::string>().empty();
    return !value->empty();
}

}  // namespace

WatchPreference get_watch_preference() {
    const Json document = persist::load_state();
    return {
        .watch_enabled = flag(document, persist::state::DEVICE_PRIVACY_WATCH, true),
        .user_enabled_lock_once = flag(document, persist::state::DEVICE_PRIVACY_LOCK_ACK, false),
        .hide_sensors_on_check = flag(document, persist::state::HIDE_SENSORS_ON_CHECK, true)};
}

WatchPreference set_watch_preference(bool watch_enabled, std::optional<bool> lock_ack) {
    persist::StateUpdates updates;
    updates.set(persist::state::DEVICE_PRIVACY_WATCH, watch_enabled);
    // Without a value the acknowledgement's key is left out of the update altogether.
    if (lock_ack) updates.set(persist::state::DEVICE_PRIVACY_LOCK_ACK, *lock_ack);
    persist::save_state(updates.json());
    return get_watch_preference();
}

WatchPreference set_hide_sensors_on_check(bool enabled) {
    persist::patch(persist::state::HIDE_SENSORS_ON_CHECK, enabled);
    return get_watch_preference();
}

}  // namespace kiv::tissue
