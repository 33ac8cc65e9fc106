// Reading single fields of the state document the way the counters need them: a missing or
// mistyped value reads as its empty form, never as a failure. Pure; any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/persist/state_keys.h"

namespace kiv::moment {

// A number cut to a whole number; 0 when absent, no number, not finite or out of range.
inline std::int64_t state_int(const Json& document, std::string_view key) {
    const Json* value = find_member(document, key);
    if (value == nullptr || !value->is_number()) return 0;
    const double number = value->get<double>();
    return std::isfinite(number) && std::fabs(number) < 9.0e18 ? static_cast<std::int64_t>(number)
                                                               : 0;
}

inline double state_seconds(const Json& document, std::string_view key) {
    const Json* value = find_member(document, key);
    if (value == nullptr || !value->is_number()) return 0.0;
    const double number = value->get<double>();
    return std::isfinite(number) ? number : 0.0;
}

// A true/false key; its built-in value when the file holds no true/false for it.
inline bool state_flag(const Json& document, const persist::StateKey<bool>& key) {
    const Json* value = persist::member(document, key);
    if (value != nullptr && value->is_boolean()) return value->get<bool>();
    return key.built_in == "true";
}

}  // namespace kiv::moment
