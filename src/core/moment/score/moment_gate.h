// The soft leave-on gate of the Moment Score: an unwanted moment is lifted to at least hold; in
// soft mode an unstacked hold without a strong reason is demoted to a whisper; a whisper over
// the hourly budget falls to quiet. Any thread; it reads the window and the remote-tool probe.
#pragma once

#include <string_view>

#include "core/moment/score/moment_score.h"
#include "core/sense/brands/site_guard.h"

namespace kiv::moment {

// The hold floor when the snapshot's thresholds give none.
inline constexpr int FALLBACK_HOLD_FLOOR = 58;

// Changes the snapshot in place. `reason` empty takes the snapshot's; `force_hold` makes the
// question unwanted whatever its reason.
void soft_leave_on_gate(MomentSnapshot& snapshot, std::string_view quiet_mode,
                        std::string_view reason, const sense::DeceptionHit* deception,
                        bool force_hold);

// The host (normal form) is one of the snapshot's unwanted hosts, or a sub-name or parent of
// one; an empty host or list gives false.
bool host_has_unwanted(std::string_view host, const MomentSnapshot& snapshot);

}  // namespace kiv::moment
