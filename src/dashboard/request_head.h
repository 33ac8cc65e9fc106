// The little the API's server reads of a request head before cpp-httplib parses it: where the
// head ends, and its header fields, to tell the tray's and the pages' own calls (which carry
// the API token or a live session) from the rest. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/persist/loopback.h"

namespace kiv::dashboard {

// The length of the head at the start of `bytes`, through its blank line; 0 while it has not
// arrived whole.
std::size_t head_length(std::string_view bytes);

// The header fields of a whole head (the request line skipped), values trimmed; lines without
// a colon are left out.
persist::Headers head_fields(std::string_view head);

}  // namespace kiv::dashboard
