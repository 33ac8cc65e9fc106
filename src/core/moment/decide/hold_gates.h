// The gates every pause decision of the moment subsystem passes through: the band's action
// flags, the soft leave-on gate and the forced hold. They change the caller's snapshot in place
// and keep nothing; any thread (the rush-stack test reads the remote-tool probe and the window).
#pragma once

#include <string_view>

#include "core/check/kiv_check.h"
#include "core/moment/score/moment_score.h"
#include "core/sense/brands/deception_hit.h"

namespace kiv::moment {

// What a caller knows about the host beyond the reason; both borrowed for the call.
struct HoldEvidence {
    const check::CheckCard* legit = nullptr;         // the Kiv Check's card, when one ran
    const sense::DeceptionHit* deception = nullptr;  // the site guard's finding
};

// Brings the snapshot's action flags in line with its band: pause and block at hold or full,
// whisper at whisper, and the ritual at full (a ritual once asked for stays). No band counts as
// quiet.
void sync_band_actions(MomentSnapshot& snapshot);

// Moves the score by a Check card's delta, within 0 to 100, then derives the band again from the
// snapshot's thresholds and brings the action flags in line. A zero delta changes nothing.
void move_score(MomentSnapshot& snapshot, int delta);

// Forces a hold for an unwanted reason, an unwanted host of the snapshot or a Check card that
// elevates, then runs the Moment Score's soft leave-on gate. An empty reason takes the
// snapshot's.
void apply_soft_leave_on(MomentSnapshot& snapshot, std::string_view quiet_mode,
                         std::string_view reason = {}, const HoldEvidence& evidence = {});

// A rush stack shows, live or in the snapshot.
bool signals_stacked(const MomentSnapshot& snapshot);

// Whether the reason must be held whatever the score: an unwanted reason or finding (bank in a
// rush, cloaked link, name trick, deception, a strong imitation), a Check card that elevates,
// or a lure or sketchy money reason in a stacked moment.
bool should_force_hold(std::string_view reason, const MomentSnapshot& snapshot,
                       const HoldEvidence& evidence = {});

// Pauses and blocks: the band becomes full for bank_during_remote, else at least hold, and the
// ritual is asked for. The score is left as it is, so it may lie below the hold threshold.
void apply_forced_hold(MomentSnapshot& snapshot, std::string_view reason);

}  // namespace kiv::moment
