// The known-tracker table of the block explainer: the outside company behind a well-known
// advertising or analytics host and what it collects. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv::voice {

// Owner of the known tracker that matches `domain` (the host itself or a dotted suffix of it),
// else empty.
std::string who_for(std::string_view domain);

// That tracker's collects sentence, else empty.
std::string collects_for(std::string_view domain);

}  // namespace kiv::voice
