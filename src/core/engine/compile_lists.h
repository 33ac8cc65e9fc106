// The one-shot build of the compact host set that a "--compile-lists" child runs: stale save
// temporaries cleared, a list manager made over the person's settings loads every list once
// from DATA/blocklists and saves its compact set (listed hosts less approved sites) as
// compact.kivset through one rename, emptying the edit log. The caller holds the compile lock.
// Main thread of the child process.
#pragma once

#include <optional>
#include <string>

namespace kiv::core {

// Gives the failure text, or none when compact.kivset was written; logs "Wrote <path> (<n>
// hosts)" then.
std::optional<std::string> build_compact_host_set();

}  // namespace kiv::core
