// Decides whether one more query may go upstream. At most MAX_IN_FLIGHT forwards wait on the
// upstream at once; after UPSTREAM_FAILURES_BEFORE_PAUSE forwards in a row came back without an
// answer, none goes for UPSTREAM_PAUSE_SECONDS, then one probe is let through and its outcome
// ends the pause or starts another. Answers built locally never pass here, so a full or paused
// gate only ever costs a forward its wait, never a blocked name its answer.
//
// Times are the caller's (the replaceable clock). One thread only (the engine loop); no
// allocation.
#pragma once

namespace kiv::trackers {

inline constexpr int MAX_IN_FLIGHT = 64;
inline constexpr int UPSTREAM_FAILURES_BEFORE_PAUSE = 5;
inline constexpr double UPSTREAM_PAUSE_SECONDS = 5.0;

class ForwardGate {
public:
    enum class Entry {
        admitted,  // go upstream, then call leave()
        full,      // every slot is taken
        paused,    // the upstream keeps failing: answer at once instead
    };

    Entry enter(double now);
    // Once for each admitted forward, when it came back (`answered`: with a usable answer).
    void leave(bool answered, double now);

    int in_flight() const { return in_flight_; }

private:
    int in_flight_ = 0;
    int failures_in_a_row_ = 0;
    double paused_until_ = 0;
    bool probing_ = false;  // the one forward let through after a pause has not come back yet
};

}  // namespace kiv::trackers
