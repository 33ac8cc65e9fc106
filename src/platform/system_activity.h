// Whether the PC may take background work now: on mains power, and for how long nobody has
// touched the keyboard or mouse. Any thread; each call asks the system afresh.
#pragma once

namespace kiv::platform {

// True on mains power. A PC without a battery, or one whose power state cannot be read, counts
// as on mains power.
bool on_mains_power();

// Seconds since the last keyboard or mouse input. This backend has no session-wide input
// clock to ask, so it answers 9999 (idle), which leaves the power state to decide.
double system_idle_seconds();

}  // namespace kiv::platform
