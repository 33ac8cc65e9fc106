// The short sentences that travel with a DNS block event (`soft_what`, `soft_why`,
// `soft_line`): the voice library's, with fixed fallbacks. Pure; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::trackers {

// What the voice library says about a blocked name; an empty field means it gave none.
struct BlockWords {
    std::string what;
    std::string why;
    std::string line;
};

// (host, lower-case category, details) to block sentences, in place of the voice library (for
// tests). It may throw.
using BlockWordsFn = std::function<BlockWords(std::string_view host, std::string_view category,
                                              const Json& details)>;

// A copy of `extra` (anything but an object counts as empty) with the three sentences set for
// the host (trimmed, no trailing dot) and category (lower case, "tracker" when empty), from the
// voice library unless `voice` is given. When the voice fails, only missing sentences are
// filled, from the fixed fallbacks.
Json soft_block_details(std::string_view host, std::string_view category, const Json& extra,
                        const BlockWordsFn& voice = {});

}  // namespace kiv::trackers
