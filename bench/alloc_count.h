// Counts the heap allocations of the benchmark program (operator new is replaced in
// alloc_count.cpp), so a benchmark can print how many a run made.
#pragma once

#include <cstdint>

namespace kiv::bench {

std::uint64_t allocations();

}  // namespace kiv::bench
