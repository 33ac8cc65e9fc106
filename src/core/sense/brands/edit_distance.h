// The capped edit distance the lookalike checks use to spot a typo of a brand. Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiv::sense {

// The Levenshtein distance of `a` and `b` (insert, delete and substitute each cost 1) when it is
// at most `cap`; otherwise cap + 1. Stops as soon as the answer must exceed the cap, so a long
// label against a short brand costs next to nothing.
std::size_t levenshtein(std::string_view a, std::string_view b, std::size_t cap);

}  // namespace kiv::sense
