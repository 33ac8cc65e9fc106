// The one-shot build of the compact host set that a "--compile-lists" child runs: every list
// loaded once, listed hosts less approved sites, saved as compact.kivset. The caller holds the
// compile lock. Main thread of the child process. Until the list-loading work lands, the build
// only logs what it would do.
#pragma once

#include <optional>
#include <string>

namespace kiv::core {

// Gives the failure text, or none when the set was built (or there was nothing to build).
std::optional<std::string> build_compact_host_set();

}  // namespace kiv::core
