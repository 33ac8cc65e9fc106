/*
 * Overlays the built-in flag table with what the state file holds and answers one flag by name.
 * Each get builds a whole new snapshot, so it calls load_state every time; a caller that needs
 * several flags does better with one snapshot.
 */
#include "core/trackers/lists/feature_flags.h"

#include "common/hook.h"
#include "common/json.h"
#include "core/persist/app_state.h"

namespace kiv::trackers::feature_flags {
const std::map<std::string, bool, std::less<>>& defaults() {
    static const std::map<std::string, bool, std::less<>> table = {{"ask_slm", false},
                                                                   {"mykiv", true},
                                                                   {"witness_live", true},
                                                                   {"activity_soft", true},
                                                                   {"envelope_default", true}};
    return table;
}

std::map<std::string, bool, std::less<>> snapshot() {
    auto flags = defaults();
    // An unreadable state leaves the defaults.
    hook::attempt({"feature_flags", "Reading the feature flags"}, [&] {
        const Json state = persist::load_state();
        // Filled as a copy and moved into flags only at the end, so an exception halfway leaves
        // the plain defaults.
        std::map<std::string, bool, std::less<>> read = flags;
        if (const Json* map = persist::member(state, persist::state::FEATURE_FLAGS);
            map != nullptr && map->is_object()) {
            for (const auto& [name, value] : map->items()) {
                if (read.contains(name)) read[name] = is_truthy(&value);
            }
        }
        // Read after the map, so it wins: ask_slm true in the map and false at the top level gives
        // false.
        if (const Json* ask = persist::member(state, persist::state::ASK_SLM))
            read["ask_slm"] = is_truthy(ask);
        flags = std::move(read);
    });
    return flags;
}

bool get(std::string_view name, bool fallback) {
    const auto flags = snapshot();
    const auto found = flags.find(name);
    return found == flags.end() ? fallback : found->second;
}

}  // namespace kiv::trackers::feature_flags
