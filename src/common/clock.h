// The one clock of Kiv. Every part reads the time through `now()` (and intervals through
// `steady_now()`), so tests can replace both and never sleep to let time pass. Any thread.
#pragma once

#include <chrono>

namespace kiv {

// Unix seconds as a double, on the PC's wall clock (or the clock a test installed).
double now();

// The monotonic clock, for caches, rates and windows; while a test's clock is installed, its
// seconds instead, so moving that clock moves both. Real waits (a timer on a socket, a condition
// variable) keep std::chrono::steady_clock, as the fake time cannot wake them.
std::chrono::steady_clock::time_point steady_now();

class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual double now() = 0;
};

// Installs `source` as the clock; nullptr puts the system clock back. The caller keeps
// ownership and must keep the source alive while it is installed. For tests.
void use_clock(ClockSource* source);

}  // namespace kiv
