/*
 * Adjusts a moment's snapshot so that its band and its action flags agree. `move_score` and
 * `apply_forced_hold` change the band and then call `sync_band_actions`, which derives the flags
 * from it. `should_force_hold` only answers whether a hold is due; applying it is the caller's
 * step.
 */
#include "core/moment/decide/hold_gates.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/text.h"
#include "core/moment/score/band.h"
#include "core/moment/score/moment_gate.h"
#include "core/moment/score/moment_rails.h"

namespace kiv::moment {
namespace {

// Lures that hold only when the moment is stacked; sketchy money reasons join them.
constexpr std::array STACKED_LURES = {"fresh"sv, "shortener"sv, "remote_access"sv,
                                      "money_pattern"sv};

template <class Words>
bool is_one_of(std::string_view word, const Words& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

void sync_band_actions(MomentSnapshot& snapshot) {
    const bool held = band_holds(snapshot.band);
    snapshot.should_pause = held;
    snapshot.should_block = held;
    const std::optional<Band> band = band_from_text(snapshot.band);
    snapshot.should_whisper = band == Band::whisper;
    // Leaves a definite value: unset becomes false below full, and an earlier true survives a drop
    // to a lower band.
    snapshot.require_ritual = band == Band::full || snapshot.require_ritual.value_or(false);
}

void move_score(MomentSnapshot& snapshot, int delta) {
    if (delta == 0) return;
    snapshot.score = std::clamp(snapshot.score + delta, 0, 100);
    // The band is derived from the score alone, so a nonzero move after `apply_forced_hold` can
    // undo the forced band. Move the score first, then force.
    snapshot.band = band_for(snapshot.score, snapshot.thresholds);
    sync_band_actions(snapshot);
}

void apply_soft_leave_on(MomentSnapshot& snapshot, std::string_view quiet_mode,
                         std::string_view given_reason, const HoldEvidence& evidence) {
    // Keep this in one statement: the view may point into the temporary that `value_or` returns,
    // which dies at its end.
    const std::string reason = to_lower_ascii(
        given_reason.empty() ? std::string_view(snapshot.reason.value_or("")) : given_reason);
    // Narrower than `should_force_hold`: a lure in a stacked moment does not set it.
    const bool force = unwanted_reason(reason, {}, evidence.deception) ||
                       host_has_unwanted(snapshot.domain.value_or(""), snapshot) ||
                       check::should_elevate(evidence.legit);
    soft_leave_on_gate(snapshot, quiet_mode, reason, evidence.deception, force);
}

bool signals_stacked(const MomentSnapshot& snapshot) { return soft_stack_blocks_demote(&snapshot); }

bool should_force_hold(std::string_view given_reason, const MomentSnapshot& snapshot,
                       const HoldEvidence& evidence) {
    const std::string reason = to_lower_ascii(given_reason);
    // The bank and cloaked-link reasons, the name tricks (in strict mode too) and deception,
    // however strong or download-shaped, are all unwanted reasons, so this test holds them.
    if (unwanted_reason(reason, {}, evidence.deception)) return true;
    if (check::should_elevate(evidence.legit)) return true;
    const bool lure = is_one_of(reason, STACKED_LURES) || reason.starts_with("sketchy_money");
    // The stack is tested only for a lure, so other reasons do not trigger the live probe.
    return lure && signals_stacked(snapshot);
}

void apply_forced_hold(MomentSnapshot& snapshot, std::string_view reason) {
    snapshot.should_pause = true;
    // Compared as given, without lowering the case. A band already at full stays there for other
    // reasons.
    if (reason == "bank_during_remote")
        snapshot.band = "full";
    else if (!band_holds(snapshot.band))
        snapshot.band = "hold";
    // Must precede the sync, which keeps a ritual that is already true even at hold.
    snapshot.require_ritual = true;
    sync_band_actions(snapshot);
}

}  // namespace kiv::moment
