// The one-shot build of the compact host set that a "--compile-lists" child runs: every list
// loaded once, listed hosts less approved sites, saved as compact.kivset. The caller holds the
// compile lock. Main thread of the child process.
// Not built yet: the compact host set build, brought by the network guard. Meanwhile the build
// fails, so no caller takes an unwritten set for a new one.
#pragma once

#include <optional>
#include <string>

namespace kiv::core {

// Gives the failure text, or none when the set was built (or there was nothing to build).
std::optional<std::string> build_compact_host_set();

}  // namespace kiv::core
