// Counts the heap allocations of this test process (operator new is replaced in
// alloc_count.cpp), so a test can show a path allocates nothing.
#pragma once

#include <cstdint>

namespace kiv::test {

std::uint64_t allocations();

}  // namespace kiv::test
