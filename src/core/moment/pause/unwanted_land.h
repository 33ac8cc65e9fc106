// The immediate hold of a plainly deceptive land: scores the host and asks the money pause to
// open it at once. Any thread; it may open a money pause on the caller's thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/moment/pause/money_pause.h"
#include "core/moment/score/moment_score.h"
#include "core/sense/brands/site_guard.h"

namespace kiv::moment {

// What the immediate hold asks of the Moment Score and the money pause; the defaults are the
// program's.
struct AddressSources {
    std::function<MomentSnapshot(std::string_view host, std::string_view reason,
                                 std::string_view mode, const sense::DeceptionHit* deception)>
        evaluate;
    std::function<void(MomentSnapshot&, std::string_view mode, std::string_view reason)>
        soft_leave_on;
    std::function<std::optional<MoneyPause>(const MomentSnapshot&, std::string_view source)>
        open_pause;
    // Writes the hold's words over the stored pause; none when it is no longer pending.
    std::function<std::optional<MoneyPause>(std::string_view hold_id,
                                            const std::function<void(MoneyPause&)>& change)>
        amend_pause;
};

const AddressSources& default_address_sources();

// The immediate hold of an unwanted land: scores the host, forces the hold when the score does
// not ask for one, and asks the money pause to open it. None for an empty host or reason, a
// reason that is not unwanted, a moment that still does not pause, or a pause that was declined.
// The opened pause's plain line is the finding's, or the chain's line when the window shows one.
std::optional<MoneyPause> address_unwanted(
    std::string_view host, std::string_view reason, std::string_view source = "visit",
    std::string_view quiet_mode = "soft", const sense::DeceptionHit* deception = nullptr,
    const AddressSources& sources = default_address_sources());

}  // namespace kiv::moment
