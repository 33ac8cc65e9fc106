/*
 * Tracks the forwards in flight and the current run of failures; each admitted enter() needs one
 * leave(), which frees the slot and extends or clears the run.
 */
#include "core/trackers/dns/forward_gate.h"

namespace kiv::trackers {

ForwardGate::Entry ForwardGate::enter(double now) {
    const bool failing = failures_in_a_row_ >= UPSTREAM_FAILURES_BEFORE_PAUSE;
    if (failing && (now < paused_until_ || probing_)) return Entry::paused;
    if (in_flight_ >= MAX_IN_FLIGHT) return Entry::full;
    probing_ = failing;
    ++in_flight_;
    return Entry::admitted;
}

void ForwardGate::leave(bool answered, double now) {
    if (in_flight_ > 0) --in_flight_;
    if (answered) {
        failures_in_a_row_ = 0;
        probing_ = false;
        return;
    }
    if (failures_in_a_row_ < UPSTREAM_FAILURES_BEFORE_PAUSE) ++failures_in_a_row_;
    // The run is capped at 5, so a failed probe reaches this again and starts a new pause.
    if (failures_in_a_row_ == UPSTREAM_FAILURES_BEFORE_PAUSE) {
        paused_until_ = now + UPSTREAM_PAUSE_SECONDS;
        probing_ = false;
    }
}

}  // namespace kiv::trackers
