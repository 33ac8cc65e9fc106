// The one clock of Kiv. Every part reads the time through `now()`, so tests can replace it and
// never sleep to let time pass. Any thread.
#pragma once

namespace kiv {

// Unix seconds as a double, on the PC's wall clock (or the clock a test installed).
double now();

class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual double now() = 0;
};

// Installs `source` as the clock; nullptr puts the system clock back. The caller keeps
// ownership and must keep the source alive while it is installed. For tests.
void use_clock(ClockSource* source);

}  // namespace kiv
