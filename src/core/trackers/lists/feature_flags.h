// Five product flags with defaults, overlaid from the state file. They switch no verdict step.
// Any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kiv::trackers::feature_flags {

// ask_slm false; mykiv, witness_live, activity_soft and envelope_default true.
const std::map<std::string, bool, std::less<>>& defaults();

// The full table: the defaults, then the state's `feature_flags` map (known names only), then
// a top-level `ask_slm`. Any failure leaves the defaults.
std::map<std::string, bool, std::less<>> snapshot();

// One flag; a name that is no flag gives `fallback`.
bool get(std::string_view name, bool fallback = false);

}  // namespace kiv::trackers::feature_flags
