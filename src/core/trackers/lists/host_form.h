// The host-name test of block-list entries. Pure; any thread. Their IDNA form is in
// common/idna.h.
#pragma once

#include <string_view>

namespace kiv::trackers {

// Non-empty, at most 253 characters, only a-z, 0-9, "." and "-", neither a dot nor a dash at
// either end. A single label passes.
bool valid_hostname(std::string_view name);

}  // namespace kiv::trackers
